// Densities of the multivariate normal and Student t distributions. The matrix is checked
// and factored once (Cholesky, on the correlation scale for the check, with the
// log-determinant as a sum of logarithms of the pivots), then each point costs one forward
// substitution: log f = log c - (1/2) log det(cov) - g(|L^-1 (x - mean)|^2), finite for any
// n where the density itself underflows.
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>
#include <string>

#include "core/internal.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
namespace {

using core::format_number;

constexpr double half_log_two_pi = 0.91893853320467274178;  // log(2 pi) / 2

// As for a Problem: entries may differ from their transposed entry by this much relative to
// sqrt(cov[i][i] cov[j][j]).
constexpr double symmetry_tolerance = 1e-12;

[[noreturn]] void fail(const std::string& message) { throw InvalidArgument(message); }

std::string entry(const char* name, std::size_t i) {
  return std::string(name) + "[" + std::to_string(i) + "]";
}

std::string entry(std::size_t i, std::size_t j) {
  return "cov[" + std::to_string(i) + "][" + std::to_string(j) + "]";
}

}  // namespace

Density Density::student_t(std::size_t n, std::span<const double> cov, double nu,
                           std::span<const double> mean) {
  if (n == 0) fail("the density needs at least one variable (n is 0)");
  if (std::isnan(nu)) fail("nu is NaN");
  if (!(nu > 0)) fail("nu must be positive (got " + format_number(nu) + ")");
  if (!cov.empty() && cov.size() != n * n)
    fail("cov has " + std::to_string(cov.size()) + " entries (expected " + std::to_string(n * n) +
         " for " + std::to_string(n) + " variables)");
  if (!mean.empty() && mean.size() != n)
    fail("mean has " + std::to_string(mean.size()) + " entries (expected " + std::to_string(n) +
         ")");
  for (std::size_t i = 0; i < mean.size(); ++i) {
    if (std::isnan(mean[i])) fail(entry("mean", i) + " is NaN");
    if (std::isinf(mean[i])) fail(entry("mean", i) + " is infinite");
  }
  Density d;
  d.n_ = n;
  d.nu_ = nu;
  d.mean_.assign(mean.begin(), mean.end());
  if (d.mean_.empty()) d.mean_.assign(n, 0.0);
  d.factor_.assign(n * n, 0.0);
  if (cov.empty()) {
    for (std::size_t i = 0; i < n; ++i) d.factor_[i * n + i] = 1.0;
    d.log_det_ = 0.0;
  } else {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        if (std::isnan(cov[i * n + j])) fail(entry(i, j) + " is NaN");
        if (std::isinf(cov[i * n + j])) fail(entry(i, j) + " is infinite");
      }
    for (std::size_t i = 0; i < n; ++i)
      if (!(cov[i * n + i] > 0))
        fail(entry(i, i) + " is " + format_number(cov[i * n + i]) +
             ": a density needs positive variances");
    std::vector<double> scale(n);
    for (std::size_t i = 0; i < n; ++i) scale[i] = std::sqrt(cov[i * n + i]);
    for (std::size_t i = 1; i < n; ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (std::fabs(cov[i * n + j] - cov[j * n + i]) > symmetry_tolerance * scale[i] * scale[j])
          fail("cov is not symmetric (" + entry(i, j) + " is " + format_number(cov[i * n + j]) +
               ", " + entry(j, i) + " is " + format_number(cov[j * n + i]) + ")");
    // Cholesky factor R of the correlation matrix (lower triangle of cov), then
    // L = diag(scale) R. A pivot of R^2 at most `singular` (a few times the rounding of the
    // factorisation) means a singular matrix, which has no density.
    const double singular = 16.0 * static_cast<double>(n) * std::numeric_limits<double>::epsilon();
    std::vector<double>& r = d.factor_;
    double log_det = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j <= i; ++j) {
        double s = cov[i * n + j] / (scale[i] * scale[j]);
        for (std::size_t k = 0; k < j; ++k) s -= r[i * n + k] * r[j * n + k];
        if (i == j) {
          if (!(s > singular))
            fail("cov is not positive definite (pivot " + std::to_string(i) + " of its " +
                 "correlation matrix is " + format_number(s) +
                 "): a singular matrix has no density");
          r[i * n + i] = std::sqrt(s);
          log_det += std::log(s) + 2 * std::log(scale[i]);
        } else {
          r[i * n + j] = s / r[j * n + j];
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j <= i; ++j) r[i * n + j] *= scale[i];
    d.log_det_ = log_det;
  }
  // The constant: normal -n/2 log(2 pi); t log Gamma((nu + n)/2) - log Gamma(nu/2) -
  // n/2 log(nu pi), the Gamma ratio from Boost.Math, accurate at large nu.
  const double half_n = 0.5 * static_cast<double>(n);
  if (nu == inf)
    d.log_constant_ = -static_cast<double>(n) * half_log_two_pi - 0.5 * d.log_det_;
  else {
    // log(Gamma(a + n/2) / Gamma(a)) - (n/2) log(a), a = nu/2, as one logarithm of a product
    // that tends to 1 at large nu (no cancellation of terms of size n/2 log nu) while a^(n/2)
    // is a double, else as the difference.
    const double a = nu / 2;
    const double ratio = boost::math::tgamma_delta_ratio(a, half_n);
    const double log_gamma_part = half_n * std::log(a) < 700
                                      ? -std::log(ratio * std::pow(a, half_n))
                                      : -std::log(ratio) - half_n * std::log(a);
    d.log_constant_ = log_gamma_part - static_cast<double>(n) * half_log_two_pi - 0.5 * d.log_det_;
  }
  return d;
}

Density Density::normal(std::size_t n, std::span<const double> cov, std::span<const double> mean) {
  return student_t(n, cov, inf, mean);
}

void Density::log_pdf(std::span<const double> points, std::span<double> out,
                      std::span<double> scratch) const {
  const std::size_t n = n_;
  if (points.size() != out.size() * n)
    fail("points has " + std::to_string(points.size()) + " entries (expected " +
         std::to_string(out.size() * n) + " for " + std::to_string(out.size()) + " points)");
  if (scratch.size() < n) fail("scratch has fewer than " + std::to_string(n) + " entries");
  for (std::size_t p = 0; p < out.size(); ++p) {
    const double* x = points.data() + p * n;
    bool nan = false, infinite = false;
    for (std::size_t i = 0; i < n; ++i) {
      nan = nan || std::isnan(x[i]);
      infinite = infinite || std::isinf(x[i]);
    }
    if (nan) {
      out[p] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    if (infinite) {
      out[p] = -inf;
      continue;
    }
    // z = L^-1 (x - mean), q = |z|^2, in sums that overflow only to +inf.
    double q = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      double s = x[i] - mean_[i];
      for (std::size_t k = 0; k < i; ++k) s -= factor_[i * n + k] * scratch[k];
      scratch[i] = s / factor_[i * n + i];
      q += scratch[i] * scratch[i];
    }
    if (nu_ == inf) {
      out[p] = log_constant_ - 0.5 * q;
    } else {
      // (nu + n)/2 log(1 + q/nu): q/nu overflows only where the result is -inf anyway.
      out[p] = log_constant_ - 0.5 * (nu_ + static_cast<double>(n)) * std::log1p(q / nu_);
    }
  }
}

double Density::log_pdf(std::span<const double> x) const {
  std::vector<double> scratch(n_);
  double out = 0.0;
  log_pdf(x, std::span<double>(&out, 1), scratch);
  return out;
}

}  // namespace tavolimbra
