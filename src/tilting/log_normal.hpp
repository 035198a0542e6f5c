// The standard normal distribution on the log scale, for the far tails where Phi underflows
// or a difference Phi(b) - Phi(a) cancels: log Phi, log(Phi(b) - Phi(a)), the quantile from a
// log-probability, and inverse-CDF sampling of a normal truncated to [a, b].
#pragma once

namespace tavolimbra::tilting {

// log phi(x) = -x^2/2 - log(2 pi)/2; -inf for infinite x.
double log_normal_density(double x);

// log Phi(x) with full relative accuracy for every x: erfc while Phi stays a normal double,
// the asymptotic series of the Mills ratio below that.
double log_normal_cdf(double x);

// log(Phi(b) - Phi(a)) for a <= b (either may be infinite); -inf when a == b: the numerics
// layer's normal_log_interval (no cancellation: intervals in the upper tail are reflected
// into the lower one, narrow intervals are integrated directly).
double log_normal_interval(double a, double b);

// Phi^{-1}(exp(log_p)) for log_p <= 0, also where exp(log_p) underflows.
double normal_quantile_from_log(double log_p);

// The u-quantile of N(0, 1) truncated to [a, b] (u in [0, 1]), stable in both tails: the
// interval is taken to the lower tail and the quantile found on the log scale there. The
// result lies in [a, b]. log_mass, when given, receives log_normal_interval(a, b).
double truncated_normal_quantile(double a, double b, double u, double* log_mass = nullptr);

// Mean and 1 - variance of N(0, 1) truncated to [a, b] (log_mass = log_normal_interval(a, b)),
// from ratios phi/mass taken on the log scale so they stay finite in the far tails.
struct TruncatedMoments {
  double mean;
  double one_minus_variance;
};
TruncatedMoments truncated_normal_moments(double a, double b, double log_mass);

}  // namespace tavolimbra::tilting
