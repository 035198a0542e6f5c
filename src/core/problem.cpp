// Problem factories: every check of a rectangle problem happens here, once. Lengths, NaN and
// infinities, a symmetric positive semi-definite covariance (one Cholesky pass on the
// correlation scale with one tolerance, or the form of a factor model) and the degrees of
// freedom. Independent variables and factor models are stored without an n x n matrix.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "core/internal.hpp"
#include "core/problem_cache.hpp"
#include "lattice/lattice.hpp"
#include "structure/structure.hpp"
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

// dot(a[r], b, count) for the `rows` rows a[r] = a + r * stride at once, each with the same
// operations in the same order as dot, so the same bits; the rows' sums are independent
// chains, which keeps the loop at the machine's throughput.
template <std::size_t rows>
void dot_rows(const double* a, std::size_t stride, const double* b, std::size_t count,
              double* out) {
  double s[rows][4] = {};
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    for (std::size_t r = 0; r < rows; ++r) {
      const double* ar = a + r * stride;
      s[r][0] += ar[k] * b[k];
      s[r][1] += ar[k + 1] * b[k + 1];
      s[r][2] += ar[k + 2] * b[k + 2];
      s[r][3] += ar[k + 3] * b[k + 3];
    }
  }
  for (; k < count; ++k) {
    for (std::size_t r = 0; r < rows; ++r) s[r][0] += a[r * stride + k] * b[k];
  }
  for (std::size_t r = 0; r < rows; ++r) out[r] = (s[r][0] + s[r][1]) + (s[r][2] + s[r][3]);
}

// The entry checks of cov (n*n, row-major), on the caller's array without copying it: finite
// entries, variances >= 0, symmetric within symmetry_tolerance (the lower triangle counts).
void check_entries(std::span<const double> c, std::size_t n) {
  // Row by row without a branch per entry; a row with a bad entry names its first one.
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = &c[i * n];
    bool finite = true;
    for (std::size_t j = 0; j < n; ++j) finite &= std::isfinite(row[j]);
    if (finite) continue;
    for (std::size_t j = 0; j < n; ++j) {
      if (std::isnan(row[j])) fail("cov", {i, j}, "is NaN");
      if (std::isinf(row[j])) fail("cov", {i, j}, "is infinite");
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (c[i * n + i] < 0) fail("cov", {i, i}, "is negative (" + format_number(c[i * n + i]) + ")");
  // The product of square roots neither overflows nor underflows where cov[i][i] * cov[j][j]
  // would.
  std::vector<double> root(n);
  for (std::size_t i = 0; i < n; ++i) root[i] = std::sqrt(c[i * n + i]);
  auto symmetric = [&](std::size_t i, std::size_t j) {
    return std::fabs(c[i * n + j] - c[j * n + i]) <= symmetry_tolerance * (root[i] * root[j]);
  };
  // In tiles of 64 x 64 entries, so that the mirror entries come from the cache; the first
  // entry that fails, in row order, is then looked for one by one.
  constexpr std::size_t tile = 64;
  bool all = true;
  for (std::size_t ti = 0; ti < n; ti += tile)
    for (std::size_t tj = 0; tj <= ti; tj += tile)
      for (std::size_t i = ti; i < std::min(n, ti + tile); ++i)
        for (std::size_t j = tj; j < std::min(i, tj + tile); ++j) all &= symmetric(i, j);
  if (all) return;
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j) {
      if (symmetric(i, j)) continue;
      const double below = c[i * n + j];
      const double above = c[j * n + i];
      throw InvalidArgument(
          "cov is not symmetric (" + entry("cov", i, j) + " is " + format_number(below) + ", " +
              entry("cov", j, i) + " is " + format_number(above) + ")",
          "cov", {i, j},
          "differs from its mirror entry across the diagonal (" + format_number(below) + " and " +
              format_number(above) + "): the matrix is not symmetric");
    }
}

// cov symmetrised from its lower triangle.
std::vector<double> symmetrised(std::span<const double> cov, std::size_t n) {
  std::vector<double> c(cov.begin(), cov.end());
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j) c[j * n + i] = c[i * n + j];
  return c;
}

// Throws unless the symmetric c is positive semi-definite within psd_tolerance.
void check_psd(const std::vector<double>& c, std::size_t n) {
  // Cholesky factor of D^-1/2 cov D^-1/2 + psd_tolerance * I (D the diagonal, a zero
  // variance scaled by 1), in the lower triangle of a copy, row by row.
  std::vector<double> scale(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double d = c[i * n + i];
    scale[i] = d > 0 ? 1 / std::sqrt(d) : 1.0;
  }
  // Rows in groups of 8: the columns left of the group are done for all 8 rows while each
  // earlier row is in cache, then the group's own columns row by row. Each entry is the same
  // expression on the same entries as row by row (only the order of entries changes), so
  // the pivots and the first one that fails are those of the plain order.
  std::vector<double> l(n * n, 0.0);
  constexpr std::size_t group = 8;
  for (std::size_t g = 0; g < n; g += group) {
    const std::size_t end = std::min(n, g + group);
    for (std::size_t j = 0; j < g; ++j) {
      double d[group];
      if (end - g == group) {
        dot_rows<group>(&l[g * n], n, &l[j * n], j, d);
      } else {
        for (std::size_t i = g; i < end; ++i) d[i - g] = dot(&l[i * n], &l[j * n], j);
      }
      for (std::size_t i = g; i < end; ++i) {
        const double s = c[i * n + j] * scale[i] * scale[j] - d[i - g];
        l[i * n + j] = s / l[j * n + j];
      }
    }
    for (std::size_t i = g; i < end; ++i) {
      for (std::size_t j = g; j <= i; ++j) {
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
  }
}

// Lengths, NaN in the limits and the mean, a finite mean and nu; the parts every factory
// shares.
void check_common(std::span<const double> lower, std::span<const double> upper, double nu,
                  std::span<const double> mean) {
  const std::size_t n = lower.size();
  if (upper.size() != n)
    throw InvalidArgument("lower and upper differ in length (" + std::to_string(n) + " and " +
                              std::to_string(upper.size()) + ")",
                          "upper", {},
                          "has " + std::to_string(upper.size()) + " entries and lower " +
                              std::to_string(n) + ": they differ in length");
  if (n == 0) fail("lower", {}, "is empty: a problem needs at least one variable");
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
}

}  // namespace

// The matrix of a problem stored without one, formed once on first use (hidden: the shared
// pointer's control block is no part of the exported interface).
// Also holds the reordered factor of a general dense matrix, built when the matrix is checked.
struct __attribute__((visibility("hidden"))) Problem::DenseCache {
  std::once_flag once;
  std::vector<double> cov;
  bool has_factor = false;
  lattice::Factor factor;
};

const lattice::Factor* ProblemCache::factor(const Problem& p) {
  return p.dense_ && p.dense_->has_factor ? &p.dense_->factor : nullptr;
}

namespace {

// The check of a general dense matrix, sharing its factorisation with the lattice driver:
// the driver's reordered factor of the correlation (limits less the mean, as the driver
// takes them), whose remainder plus psd_tolerance * I having a Cholesky factor proves the
// correlation plus psd_tolerance * I positive definite (lattice::factorize_checked). Where
// that sufficient condition fails (a matrix at or beyond the tolerance's edge, or a zero
// variance with a non-zero covariance, which the factor leaves out), the plain check
// decides and words the refusal. So the rule is the documented one; the two computations
// can differ only by their rounding, far below the tolerance.
void check_and_factor(std::span<const double> lower, std::span<const double> upper,
                      std::span<const double> mean, const std::vector<double>& cov, double nu,
                      Problem::DenseCache& cache) {
  const std::size_t n = lower.size();
  bool shortcut = true;
  for (std::size_t i = 0; i < n && shortcut; ++i)
    if (!(cov[i * n + i] > 0))
      for (std::size_t j = 0; j < n; ++j)
        if (j != i && cov[i * n + j] != 0.0) shortcut = false;
  if (shortcut) {
    std::vector<double> a(n), b(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double m = mean.empty() ? 0.0 : mean[i];
      a[i] = lower[i] - m;
      b[i] = upper[i] - m;
    }
    lattice::FactorScratch scratch;
    shortcut = lattice::factorize_checked(lattice::ProblemView{a, b, cov, nu}, cache.factor,
                                          scratch, psd_tolerance);
  }
  if (!shortcut) check_psd(cov, n);
  cache.has_factor = true;
}

}  // namespace

Problem Problem::student_t(std::span<const double> lower, std::span<const double> upper,
                           std::span<const double> cov, double nu, std::span<const double> mean) {
  const std::size_t n = lower.size();
  if (upper.size() == n && n > 0 && !cov.empty() && cov.size() != n * n)
    fail("cov", {},
         "has " + std::to_string(cov.size()) + " entries (expected " + std::to_string(n * n) +
             " for " + std::to_string(n) + " variables, or none for the identity)");
  check_common(lower, upper, nu, mean);

  Problem p;
  p.lower_.assign(lower.begin(), lower.end());
  p.upper_.assign(upper.begin(), upper.end());
  if (cov.empty()) {
    p.variances_.assign(n, 1.0);
    p.diagonal_ = true;
  } else {
    check_entries(cov, n);
    p.variances_.resize(n);
    for (std::size_t i = 0; i < n; ++i) p.variances_[i] = cov[i * n + i];
    p.diagonal_ = true;
    for (std::size_t i = 1; i < n && p.diagonal_; ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (cov[i * n + j] != 0.0) {
          p.diagonal_ = false;
          break;
        }
    // A matrix that is one factor plus a diagonal is positive semi-definite by its form.
    if (!p.diagonal_ && structure::find_one_factor(cov, n, p.loadings_, p.uniquenesses_))
      p.factors_ = 1;
    else if (!p.diagonal_ && n <= max_dense_dimension &&
             structure::find_two_factors(cov, n, p.loadings_, p.uniquenesses_))
      p.factors_ = 2;
    else if (!p.diagonal_ && n <= max_dense_dimension &&
             structure::find_factors(cov, n, p.loadings_, p.uniquenesses_))
      p.factors_ = p.loadings_.size() / n;
    if (!p.diagonal_ && n > max_dense_dimension && p.factors_ == 0)
      throw InvalidArgument(
          "cov of " + std::to_string(n) +
              " variables is neither diagonal nor one factor plus a diagonal: a general matrix "
              "takes at most " +
              std::to_string(max_dense_dimension) + " variables",
          "cov", {},
          "is neither diagonal nor one factor plus a diagonal: a general matrix takes at most " +
              std::to_string(max_dense_dimension) + " variables");
    // A diagonal matrix is formed again exactly when needed; a factor matrix keeps the
    // caller's entries, which its l_i l_j reproduce only to the detection tolerance.
    if (!p.diagonal_ && n <= max_dense_dimension) {
      p.cov_ = symmetrised(cov, n);
      if (p.factors_ == 0) {
        p.dense_ = std::make_shared<DenseCache>();
        check_and_factor(lower, upper, mean, p.cov_, nu, *p.dense_);
      }
    }
  }
  if (p.cov_.empty()) p.dense_ = std::make_shared<DenseCache>();
  if (mean.empty())
    p.mean_.assign(n, 0.0);
  else
    p.mean_.assign(mean.begin(), mean.end());
  p.nu_ = nu;
  for (std::size_t i = 0; i < n; ++i)
    if (!(lower[i] < upper[i])) p.empty_ = true;
  return p;
}

Problem Problem::student_t_factor(std::span<const double> lower, std::span<const double> upper,
                                  std::span<const double> loadings,
                                  std::span<const double> uniquenesses, double nu,
                                  std::span<const double> mean) {
  const std::size_t n = lower.size();
  check_common(lower, upper, nu, mean);
  if (loadings.empty() || loadings.size() % n != 0)
    fail("loadings", {},
         "has " + std::to_string(loadings.size()) + " entries (expected n * k for " +
             std::to_string(n) + " variables and k >= 1 factors)");
  if (uniquenesses.size() != n)
    fail("uniquenesses", {},
         "has " + std::to_string(uniquenesses.size()) + " entries (expected " + std::to_string(n) +
             ")");
  check_not_nan(loadings, "loadings");
  check_finite(loadings, "loadings");
  check_not_nan(uniquenesses, "uniquenesses");
  check_finite(uniquenesses, "uniquenesses");
  for (std::size_t i = 0; i < n; ++i)
    if (uniquenesses[i] < 0)
      fail("uniquenesses", {i}, "is negative (" + format_number(uniquenesses[i]) + ")");

  Problem p;
  const std::size_t k = loadings.size() / n;
  p.lower_.assign(lower.begin(), lower.end());
  p.upper_.assign(upper.begin(), upper.end());
  p.loadings_.assign(loadings.begin(), loadings.end());
  p.uniquenesses_.assign(uniquenesses.begin(), uniquenesses.end());
  p.factors_ = k;
  p.variances_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    double v = uniquenesses[i];
    for (std::size_t c = 0; c < k; ++c) v += loadings[i * k + c] * loadings[i * k + c];
    if (std::isinf(v)) fail("uniquenesses", {i}, "plus the squared loadings overflows");
    p.variances_[i] = v;
  }
  p.dense_ = std::make_shared<DenseCache>();
  if (mean.empty())
    p.mean_.assign(n, 0.0);
  else
    p.mean_.assign(mean.begin(), mean.end());
  p.nu_ = nu;
  for (std::size_t i = 0; i < n; ++i)
    if (!(lower[i] < upper[i])) p.empty_ = true;
  return p;
}

Problem Problem::factor(std::span<const double> lower, std::span<const double> upper,
                        std::span<const double> loadings, std::span<const double> uniquenesses,
                        std::span<const double> mean) {
  return student_t_factor(lower, upper, loadings, uniquenesses, inf, mean);
}

double Problem::covariance(std::size_t i, std::size_t j) const noexcept {
  const std::size_t n = lower_.size();
  if (!cov_.empty()) return cov_[i * n + j];
  if (i == j) return variances_[i];
  if (diagonal_) return 0.0;
  double s = 0.0;
  for (std::size_t c = 0; c < factors_; ++c)
    s += loadings_[i * factors_ + c] * loadings_[j * factors_ + c];
  return s;
}

std::span<const double> Problem::cov() const {
  if (!cov_.empty()) return cov_;
  const std::size_t n = lower_.size();
  if (n > max_dense_dimension) {
    const std::string reason =
        "is not formed: a dense matrix takes at most " + std::to_string(max_dense_dimension) +
        " variables (Method::automatic answers " +
        (diagonal_ ? "independent variables" : "factor models") + " without it)";
    throw InvalidArgument("cov of " + std::to_string(n) + " variables " + reason, "cov", {},
                          reason);
  }
  std::call_once(dense_->once, [&] {
    std::vector<double> c(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) c[i * n + j] = covariance(i, j);
    dense_->cov = std::move(c);
  });
  return dense_->cov;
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
