// Answers without integration: an empty rectangle is 0, a rectangle without finite limits
// is 1, and after dropping the variables without a finite limit (their marginal is the
// whole line) and those of zero variance (a constant, inside the interval or not), one
// remaining variable is a difference of univariate distribution functions and two are a
// bivariate rectangle (for t with any nu).
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/internal.hpp"

namespace tavolimbra {
namespace core {
namespace {

// Bound of a difference of two univariate tail probabilities a and b, each within a few
// units in the last place (Boost.Math's normal and Student t): 32 eps (a + b).
constexpr double univariate_relative_bound = 32 * 0x1p-52;

Result direct_result(double value, double error) {
  Result r;
  r.value = value;
  r.error = error;
  r.status = Status::converged;
  r.evaluations = 0;
  r.method = Method::direct;
  return r;
}

// P(lower <= X <= upper) for standardised X. A narrow interval, where the difference of the
// distribution functions would cancel, is the density at the midpoint m times the width 2h
// with the next Taylor term: int f = 2h f(m) (1 + h^2 f''(m) / (6 f(m)) + O((hD)^4)), D the
// scale on which log f varies. Otherwise the difference is taken in the tail where both terms
// are smallest, so that no digits cancel needlessly; its error bounds the rounding of each.
Result univariate(double lower, double upper, double nu) {
  if (std::isfinite(lower) && std::isfinite(upper)) {
    const double m = 0.5 * lower + 0.5 * upper;
    const double h = 0.5 * upper - 0.5 * lower;
    // d/dx log f and d2/dx2 log f at m; D bounds both scales (for t, (nu + 1)/sqrt(nu)
    // bounds the largest slope of log f).
    double slope, curvature, scale, density;
    if (nu == inf) {
      density = normal_pdf(m);
      slope = -m;
      curvature = -1.0;
      scale = std::max(1.0, std::fabs(m));
    } else {
      density = student_t_pdf(m, nu);
      const double q = nu + m * m;
      slope = -(nu + 1) * m / q;
      curvature = -(nu + 1) * (nu - m * m) / (q * q);
      scale = std::max({1.0, std::fabs(m), (nu + 1) / std::sqrt(nu)});
    }
    const double hd = h * scale;
    if (hd <= 1e-5 && density > 0) {
      const double ratio = curvature + slope * slope;  // f''(m) / f(m)
      const double value = 2 * h * density * (1 + h * h * ratio / 6);
      // Truncation: the next term is below (hD)^4 of the value; the density and the products
      // round to a few units in the last place.
      const double truncation = hd * hd * hd * hd;
      return direct_result(value, value * (truncation + 16 * 0x1p-52));
    }
  }
  double a, b;
  if (lower > 0) {
    a = student_t_sf(upper, nu);
    b = student_t_sf(lower, nu);
  } else {
    a = student_t_cdf(lower, nu);
    b = student_t_cdf(upper, nu);
  }
  return direct_result(std::fmax(b - a, 0.0), univariate_relative_bound * (a + b));
}

}  // namespace

Result empty_result() { return direct_result(0.0, 0.0); }

namespace {

// What decides a direct answer: a constant (zero variance) outside its interval makes the
// probability 0; otherwise the variables with a finite limit and a positive variance count,
// and up to two of them are returned in `active`.
struct Reduction {
  bool outside = false;
  std::size_t count = 0;
  std::size_t active[2] = {0, 0};
};

Reduction reduce(const Problem& problem) {
  Reduction r;
  const std::size_t n = problem.dimension();
  const auto lower = problem.lower();
  const auto upper = problem.upper();
  const auto mean = problem.mean();
  for (std::size_t i = 0; i < n; ++i) {
    if (lower[i] == -inf && upper[i] == inf) continue;
    if (problem.variance(i) == 0) {
      if (!(lower[i] <= mean[i] && mean[i] <= upper[i])) r.outside = true;
      continue;
    }
    if (r.count < 2) r.active[r.count] = i;
    ++r.count;
  }
  return r;
}

}  // namespace

bool without_finite_limit(const Problem& problem) {
  const auto lower = problem.lower(), upper = problem.upper();
  for (std::size_t i = 0; i < problem.dimension(); ++i)
    if (lower[i] != -inf || upper[i] != inf) return false;
  return true;
}

bool has_direct_answer(const Problem& problem) {
  if (problem.is_empty()) return true;
  const Reduction r = reduce(problem);
  return r.outside || r.count <= 2;
}

std::optional<Result> direct_probability(const Problem& problem) {
  if (problem.is_empty()) return empty_result();
  const Reduction r = reduce(problem);
  if (r.outside) return direct_result(0.0, 0.0);
  if (r.count > 2) return std::nullopt;
  const std::size_t m = r.count;
  const std::size_t* active = r.active;
  if (m == 0) return direct_result(1.0, 0.0);
  const auto lower = problem.lower();
  const auto upper = problem.upper();
  const auto mean = problem.mean();
  double l[2], u[2];
  for (std::size_t k = 0; k < m; ++k) {
    const std::size_t i = active[k];
    const double sigma = std::sqrt(problem.variance(i));
    l[k] = (lower[i] - mean[i]) / sigma;
    u[k] = (upper[i] - mean[i]) / sigma;
    if (!(l[k] < u[k])) return empty_result();
  }
  const double nu = problem.degrees_of_freedom();
  if (m == 1) return univariate(l[0], u[0], nu);
  const std::size_t i = active[0];
  const std::size_t j = active[1];
  const double rho =
      std::fmax(-1.0, std::fmin(1.0, problem.covariance(i, j) /
                                         std::sqrt(problem.variance(i) * problem.variance(j))));
  return standard_bivariate_t(l, u, rho, nu);
}

}  // namespace core
}  // namespace tavolimbra
