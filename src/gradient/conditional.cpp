// Conditioning a multivariate normal or t on one or two coordinates: Schur complements of the
// (scaled) matrix, the shifted location, and for t the degrees of freedom and the scale
// factor of the conditional t; the marginal densities by their closed forms, with the
// constants computed without cancellation for any nu.
#include "gradient/conditional.hpp"

#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <numbers>

namespace tavolimbra::gradient_detail {
namespace {

// A conditional variance below this share of the variable's own variance is zero (the
// variable is then a function of the given ones).
constexpr double zero_variance_share = 1e-12;

// log of the k-variate density (k = 1, 2) of a centred normal (nu = inf) or t with scale
// matrix S (k*k) at d, and the Mahalanobis distance d' S^{-1} d.
double log_density(double nu, std::size_t k, const double* d, const double* S, double& delta) {
  double log_det;
  if (k == 1) {
    delta = d[0] * d[0] / S[0];
    log_det = std::log(S[0]);
  } else {
    const double det = S[0] * S[3] - S[1] * S[2];
    delta = (S[3] * d[0] * d[0] - 2.0 * S[1] * d[0] * d[1] + S[0] * d[1] * d[1]) / det;
    log_det = std::log(det);
  }
  const double kk = static_cast<double>(k);
  if (std::isinf(nu))
    return -0.5 * delta - 0.5 * kk * std::log(2.0 * std::numbers::pi) - 0.5 * log_det;
  // log Gamma((nu + k)/2) - log Gamma(nu/2) without the cancellation of two terms of size
  // nu log nu (which at nu = 1e15 already costs the whole result): log(nu/2) for k = 2, the
  // ratio of gammas itself for k = 1 (about sqrt(nu/2), finite for every nu).
  const double z = 0.5 * nu;
  const double log_gamma_ratio =
      k == 2 ? std::log(z) : -std::log(boost::math::tgamma_delta_ratio(z, 0.5));
  return log_gamma_ratio - 0.5 * kk * (std::log(nu) + std::log(std::numbers::pi)) - 0.5 * log_det -
         0.5 * (nu + kk) * std::log1p(delta / nu);
}

}  // namespace

Conditional condition(const Problem& problem, Family family, std::span<const std::size_t> given,
                      std::span<const double> values) {
  const std::size_t n = problem.dimension(), k = given.size();
  const auto cov = problem.cov();
  const auto mean = problem.mean();
  const double c = family.scale;
  auto S = [&](std::size_t i, std::size_t j) { return c * cov[i * n + j]; };

  double SAA[4], d[2];
  for (std::size_t a = 0; a < k; ++a) {
    d[a] = values[a] - mean[given[a]];
    for (std::size_t b = 0; b < k; ++b) SAA[a * k + b] = S(given[a], given[b]);
  }
  Conditional out;
  double delta = 0.0;
  out.log_density = log_density(family.nu, k, d, SAA, delta);

  std::vector<std::size_t> rest;
  for (std::size_t i = 0; i < n; ++i)
    if (i != given[0] && (k == 1 || i != given[1])) rest.push_back(i);
  const std::size_t m = rest.size();
  if (m == 0) return out;

  // inverse of S_AA
  double inv[4];
  if (k == 1) {
    inv[0] = 1.0 / SAA[0];
  } else {
    const double det = SAA[0] * SAA[3] - SAA[1] * SAA[2];
    inv[0] = SAA[3] / det;
    inv[1] = -SAA[1] / det;
    inv[2] = -SAA[2] / det;
    inv[3] = SAA[0] / det;
  }
  // beta = S_BA S_AA^{-1} (m x k)
  std::vector<double> beta(m * k, 0.0);
  for (std::size_t r = 0; r < m; ++r)
    for (std::size_t b = 0; b < k; ++b)
      for (std::size_t a = 0; a < k; ++a) beta[r * k + b] += S(rest[r], given[a]) * inv[a * k + b];

  const double factor =
      std::isinf(family.nu) ? 1.0 : (family.nu + delta) / (family.nu + static_cast<double>(k));
  std::vector<double> lo(m), up(m), mu(m), sub(m * m);
  for (std::size_t r = 0; r < m; ++r) {
    const std::size_t i = rest[r];
    lo[r] = problem.lower()[i];
    up[r] = problem.upper()[i];
    double shift = 0.0;
    for (std::size_t a = 0; a < k; ++a) shift += beta[r * k + a] * d[a];
    mu[r] = mean[i] + shift;
    for (std::size_t t = 0; t <= r; ++t) {
      double v = S(i, rest[t]);
      for (std::size_t a = 0; a < k; ++a) v -= beta[r * k + a] * S(given[a], rest[t]);
      sub[r * m + t] = sub[t * m + r] = factor * v;
    }
    // A variance lost to rounding is zero. A variable that conditioning leaves without
    // variance is a function of the given ones: where it sits on one of its limits, P has a
    // kink in the given variables' limits. (A variable without variance of its own does not
    // depend on them; its limits are dealt with by the caller.)
    double& var = sub[r * m + r];
    if (var <= zero_variance_share * factor * S(i, i)) {
      var = 0.0;
      for (std::size_t t = 0; t < m; ++t) sub[r * m + t] = sub[t * m + r] = 0.0;
      if (S(i, i) > 0.0)
        for (double limit : {lo[r], up[r]})
          if (std::isfinite(limit) &&
              std::fabs(limit - mu[r]) <= 1e-12 * (std::fabs(limit) + std::sqrt(S(i, i))))
            out.at_point_mass = true;
    }
  }
  out.rest = std::isinf(family.nu)
                 ? Problem::normal(lo, up, sub, mu)
                 : Problem::student_t(lo, up, sub, family.nu + static_cast<double>(k), mu);
  return out;
}

}  // namespace tavolimbra::gradient_detail
