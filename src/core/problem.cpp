// Problem factories: every check of a rectangle problem happens here, once. Lengths, NaN and
// infinities, a symmetric positive semi-definite covariance (one Cholesky pass on the
// correlation scale with one tolerance) and the degrees of freedom.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/internal.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
namespace core {

std::string format_number(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

}  // namespace core

namespace {

using core::format_number;

// Entries of cov may differ from their transposed entry by this much, relative to
// sqrt(cov[i][i] * cov[j][j]) (a bound on both in a positive semi-definite matrix): enough
// for a matrix computed in floating point, far below any meaningful correlation.
constexpr double symmetry_tolerance = 1e-12;

// The correlation matrix plus psd_tolerance times the identity must have a Cholesky factor:
// the smallest eigenvalue of the correlation matrix may be as low as about -1e-8. Wide
// enough for the rounding of a singular matrix of a thousand variables (about n * n * eps),
// narrow enough that a matrix refused is visibly not a covariance.
constexpr double psd_tolerance = 1e-8;

// A pivot to six significant digits: its size matters, not its last bits.
std::string six_digits(double x) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", x);
  return buffer;
}

// argument[indices] reason, e.g. fail("lower", {2}, "is NaN"): "lower[2] is NaN".
[[noreturn]] void fail(const char* argument, std::initializer_list<std::size_t> indices,
                       const std::string& reason) {
  throw InvalidArgument(argument, indices, reason);
}

std::string entry(const char* name, std::size_t i, std::size_t j) {
  return std::string(name) + "[" + std::to_string(i) + "][" + std::to_string(j) + "]";
}

void check_not_nan(std::span<const double> values, const char* name) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (std::isnan(values[i])) fail(name, {i}, "is NaN");
}

void check_finite(std::span<const double> values, const char* name) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (std::isinf(values[i])) fail(name, {i}, "is infinite");
}

// sum_k a[k] b[k] in four interleaved partial sums: independent additions that the processor
// overlaps, four times as fast as one running sum for the rows of a large matrix. (Only the
// check depends on it, not any probability.)
double dot(const double* a, const double* b, std::size_t count) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    s0 += a[k] * b[k];
    s1 += a[k + 1] * b[k + 1];
    s2 += a[k + 2] * b[k + 2];
    s3 += a[k + 3] * b[k + 3];
  }
  for (; k < count; ++k) s0 += a[k] * b[k];
  return (s0 + s1) + (s2 + s3);
}

// Checks cov (n*n, row-major) and returns it symmetrised from its lower triangle.
std::vector<double> checked_cov(std::span<const double> cov, std::size_t n) {
  std::vector<double> c(cov.begin(), cov.end());
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const double x = c[i * n + j];
      if (std::isnan(x)) fail("cov", {i, j}, "is NaN");
      if (std::isinf(x)) fail("cov", {i, j}, "is infinite");
    }
  for (std::size_t i = 0; i < n; ++i)
    if (c[i * n + i] < 0) fail("cov", {i, i}, "is negative (" + format_number(c[i * n + i]) + ")");
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const double below = c[i * n + j];
      const double above = c[j * n + i];
      // The product of square roots neither overflows nor underflows where cov[i][i] *
      // cov[j][j] would.
      const double scale = std::sqrt(c[i * n + i]) * std::sqrt(c[j * n + j]);
      if (std::fabs(below - above) > symmetry_tolerance * scale)
        throw InvalidArgument(
            "cov is not symmetric (" + entry("cov", i, j) + " is " + format_number(below) + ", " +
                entry("cov", j, i) + " is " + format_number(above) + ")",
            "cov", {i, j},
            "differs from its mirror entry across the diagonal (" + format_number(below) + " and " +
                format_number(above) + "): the matrix is not symmetric");
      c[j * n + i] = below;
    }

  // Cholesky factor of D^-1/2 cov D^-1/2 + psd_tolerance * I (D the diagonal, a zero
  // variance scaled by 1), in the lower triangle of a copy, row by row.
  std::vector<double> scale(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double d = c[i * n + i];
    scale[i] = d > 0 ? 1 / std::sqrt(d) : 1.0;
  }
  std::vector<double> l(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      double s = c[i * n + j] * scale[i] * scale[j];
      if (i == j) s += psd_tolerance;
      s -= dot(&l[i * n], &l[j * n], j);
      if (i == j) {
        if (!(s > 0))
          throw InvalidArgument("cov is not positive semi-definite (pivot " + std::to_string(i) +
                                    " is " + six_digits(s - psd_tolerance) + ")",
                                "cov", {i, i},
                                "leaves a Cholesky pivot of " + six_digits(s - psd_tolerance) +
                                    ": the matrix is not positive semi-definite");
        l[i * n + i] = std::sqrt(s);
      } else {
        l[i * n + j] = s / l[j * n + j];
      }
    }
  }
  return c;
}

}  // namespace

Problem Problem::student_t(std::span<const double> lower, std::span<const double> upper,
                           std::span<const double> cov, double nu, std::span<const double> mean) {
  const std::size_t n = lower.size();
  if (upper.size() != n)
    throw InvalidArgument("lower and upper differ in length (" + std::to_string(n) + " and " +
                              std::to_string(upper.size()) + ")",
                          "upper", {},
                          "has " + std::to_string(upper.size()) + " entries and lower " +
                              std::to_string(n) + ": they differ in length");
  if (n == 0) fail("lower", {}, "is empty: a problem needs at least one variable");
  if (!cov.empty() && cov.size() != n * n)
    fail("cov", {},
         "has " + std::to_string(cov.size()) + " entries (expected " + std::to_string(n * n) +
             " for " + std::to_string(n) + " variables, or none for the identity)");
  if (!mean.empty() && mean.size() != n)
    fail("mean", {},
         "has " + std::to_string(mean.size()) + " entries (expected " + std::to_string(n) +
             ", or none for zero)");
  check_not_nan(lower, "lower");
  check_not_nan(upper, "upper");
  check_not_nan(mean, "mean");
  check_finite(mean, "mean");
  if (std::isnan(nu)) fail("nu", {}, "is NaN");
  if (!(nu > 0)) fail("nu", {}, "must be positive (got " + format_number(nu) + ")");

  Problem p;
  p.lower_.assign(lower.begin(), lower.end());
  p.upper_.assign(upper.begin(), upper.end());
  if (cov.empty()) {
    p.cov_.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) p.cov_[i * n + i] = 1.0;
  } else {
    p.cov_ = checked_cov(cov, n);
  }
  if (mean.empty())
    p.mean_.assign(n, 0.0);
  else
    p.mean_.assign(mean.begin(), mean.end());
  p.nu_ = nu;
  for (std::size_t i = 0; i < n; ++i)
    if (!(lower[i] < upper[i])) p.empty_ = true;
  return p;
}

Problem Problem::normal(std::span<const double> lower, std::span<const double> upper,
                        std::span<const double> cov, std::span<const double> mean) {
  return student_t(lower, upper, cov, inf, mean);
}

void check_correlation(std::span<const double> corr, std::size_t n) {
  if (corr.size() != n * n)
    fail("corr", {},
         "has " + std::to_string(corr.size()) + " entries (expected " + std::to_string(n * n) +
             " for " + std::to_string(n) + " variables)");
  for (std::size_t i = 0; i < n; ++i)
    if (corr[i * n + i] != 1.0)
      fail("corr", {i, i},
           "is " + format_number(corr[i * n + i]) + ": a correlation matrix has 1 on its diagonal");
}

const char* to_string(Method method) noexcept {
  switch (method) {
    case Method::automatic:
      return "automatic";
    case Method::adaptive:
      return "adaptive";
    case Method::lattice:
      return "lattice";
    case Method::direct:
      return "direct";
  }
  return "unknown";
}

const char* to_string(Status status) noexcept {
  switch (status) {
    case Status::converged:
      return "converged";
    case Status::budget_exhausted:
      return "budget_exhausted";
  }
  return "unknown";
}

Method parse_method(const std::string& word) {
  if (word == "automatic" || word == "auto") return Method::automatic;
  if (word == "adaptive") return Method::adaptive;
  if (word == "lattice") return Method::lattice;
  if (word == "direct") return Method::direct;
  throw InvalidArgument("method", {},
                        "must be automatic, adaptive, lattice or direct (got \"" + word + "\")");
}

}  // namespace tavolimbra
