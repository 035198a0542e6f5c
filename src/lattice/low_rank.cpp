// The reordered factor of a diagonal-plus-low-rank correlation: the dense builder's order
// (smallest conditional interval probability first, given the truncated means of the earlier
// steps) from the factor form in O(n^2 k), keeping the Cholesky factor of the factors'
// posterior precision (rank-one updates, k^2 per step) instead of an n x n matrix; and the
// factor-space form's factor (the variables standardised by their uniquenesses).
#include "lattice/low_rank.hpp"

#include <cmath>
#include <limits>

#include "lattice/ordering.hpp"
#include "numerics/normal.hpp"

namespace tavolimbra::lattice {
namespace {

constexpr double eps = std::numeric_limits<double>::epsilon();

// The smallest standardised uniqueness taken: the dense builder's floor of a conditional
// variance (below it a variable counts as a combination of the others).
double uniqueness_floor(std::size_t n) {
  return 64.0 * static_cast<double>(std::max<std::size_t>(n, 1)) * eps;
}

bool finite_limit(const Problem& p, std::size_t i) {
  return p.lower()[i] != -inf || p.upper()[i] != inf;
}

}  // namespace

bool low_rank_takes(const Problem& p) {
  const std::size_t n = p.dimension(), k = p.factor_count();
  if (k == 0 || p.is_empty()) return false;
  const auto uniq = p.uniquenesses();
  const double floor = uniqueness_floor(n);
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!finite_limit(p, i)) continue;
    if (!(uniq[i] > floor * p.variance(i))) return false;
    ++m;
  }
  return 4 * k <= m;
}

bool factorize_low_rank(const Problem& p, Factor& f, FactorScratch& scratch,
                        const std::function<bool()>* interrupt) {
  const std::size_t n = p.dimension(), k = p.factor_count();
  const auto lower = p.lower(), upper = p.upper(), mean = p.mean();
  const auto loadings = p.loadings(), uniq = p.uniquenesses();
  if (k == 0) return false;
  // Standardised limits a, b, loadings c (m x k) and uniquenesses sd of the m variables
  // with a finite limit.
  std::vector<double>&a = scratch.a, &b = scratch.b, &c = scratch.c, &d = scratch.sd;
  std::vector<double>&variance = scratch.variance, &cond_mean = scratch.mean;
  std::vector<std::size_t>& variable = scratch.variable;
  a.resize(n), b.resize(n), d.resize(n), c.resize(n * k), variable.resize(n);
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!finite_limit(p, i)) continue;
    const double v = p.variance(i);
    if (!(uniq[i] > 0) || !(v > 0)) return false;
    const double s = std::sqrt(v);
    a[m] = (lower[i] - mean[i]) / s;
    b[m] = (upper[i] - mean[i]) / s;
    for (std::size_t q = 0; q < k; ++q) c[m * k + q] = loadings[i * k + q] / s;
    d[m] = uniq[i] / v;
    variable[m] = i;
    ++m;
  }
  f.variables = n;
  f.nu = p.degrees_of_freedom();
  f.infeasible = false;
  f.rank = m;
  f.factors = k;
  f.factor_space = false;
  f.order.clear(), f.coefficients.clear(), f.lower.clear(), f.upper.clear(), f.pivot.clear();
  f.start.clear(), f.extras.clear(), f.extra_coefficients.clear();
  f.extras_begin.assign(m + 1, 0);
  f.mean_weights.assign(m * k, 0.0);
  f.update_weights.assign(m * k, 0.0);
  variance.assign(m, 1.0);
  cond_mean.assign(m, 0.0);
  // r: the lower Cholesky factor of the factors' posterior precision I + sum c c^T / d over
  // the steps so far (k x k, row-major); u = its inverse times the step's loadings.
  std::vector<double>& r = scratch.l;
  // Then the remaining variables' standardised limits and their Phi, for the vector kernel.
  r.assign(k * k + 2 * k + 4 * m, 0.0);
  for (std::size_t q = 0; q < k; ++q) r[q * k + q] = 1.0;
  double* const u = r.data() + k * k;
  double* const x = u + k;
  double* const lo = x + k;
  double* const hi = lo + m;
  double* const phi_lo = hi + m;
  double* const phi_hi = phi_lo + m;
  const double floor = uniqueness_floor(n);
  for (std::size_t step = 0; step < m; ++step) {
    if (interrupt != nullptr && *interrupt && step % 64 == 63 && (*interrupt)())
      throw Interrupted();
    std::size_t best = step;
    Mass best_mass{false, std::numeric_limits<double>::infinity()};
    const std::size_t left = m - step;
    for (std::size_t j = step; j < m; ++j) {
      // The running variance is at least the uniqueness in exact arithmetic.
      const double s = std::sqrt(std::max(variance[j], d[j]));
      lo[j - step] = (a[j] - cond_mean[j]) / s;
      hi[j - step] = (b[j] - cond_mean[j]) / s;
    }
    numerics::phi(lo, phi_lo, left);
    numerics::phi(hi, phi_hi, left);
    for (std::size_t j = step; j < m; ++j) {
      const std::size_t e = j - step;
      const Mass mass = interval_mass(lo[e], hi[e], phi_hi[e] - phi_lo[e]);
      if (mass < best_mass) {
        best_mass = mass;
        best = j;
      }
    }
    if (best != step) {
      std::swap(a[step], a[best]);
      std::swap(b[step], b[best]);
      std::swap(d[step], d[best]);
      std::swap(variable[step], variable[best]);
      std::swap(variance[step], variance[best]);
      std::swap(cond_mean[step], cond_mean[best]);
      for (std::size_t q = 0; q < k; ++q) std::swap(c[step * k + q], c[best * k + q]);
    }
    const double* const cs = &c[step * k];
    // u = P^-1 c_s by the two triangular solves, then the conditional variance d + c^T u.
    for (std::size_t q = 0; q < k; ++q) {
      double z = cs[q];
      for (std::size_t t = 0; t < q; ++t) z -= r[q * k + t] * u[t];
      u[q] = z / r[q * k + q];
    }
    for (std::size_t q = k; q-- > 0;) {
      double z = u[q];
      for (std::size_t t = q + 1; t < k; ++t) z -= r[t * k + q] * u[t];
      u[q] = z / r[q * k + q];
    }
    double var = d[step];
    for (std::size_t q = 0; q < k; ++q) var += cs[q] * u[q];
    const double sd = std::sqrt(std::max(var, floor));
    for (std::size_t q = 0; q < k; ++q) {
      f.mean_weights[step * k + q] = u[q] / sd;
      f.update_weights[step * k + q] = cs[q] * sd / d[step];
    }
    f.order.push_back(variable[step]);
    f.pivot.push_back(sd);
    f.lower.push_back(a[step] / sd);
    f.upper.push_back(b[step] / sd);
    const double y =
        truncated_mean((a[step] - cond_mean[step]) / sd, (b[step] - cond_mean[step]) / sd);
    f.start.push_back(y);
    // The later variables' conditional variances and means given this step at its
    // truncated mean: their Cholesky coefficient is c_j^T u / sd.
    for (std::size_t j = step + 1; j < m; ++j) {
      const double* const cj = &c[j * k];
      double g = 0.0;
      for (std::size_t q = 0; q < k; ++q) g += cj[q] * u[q];
      const double l = g / sd;
      variance[j] -= l * l;
      cond_mean[j] += l * y;
    }
    // P += c_s c_s^T / d_s: a rank-one update of its Cholesky factor.
    const double scale = 1.0 / std::sqrt(d[step]);
    for (std::size_t q = 0; q < k; ++q) x[q] = cs[q] * scale;
    for (std::size_t q = 0; q < k; ++q) {
      const double rqq = r[q * k + q];
      const double h = std::hypot(rqq, x[q]);
      const double cosine = h / rqq, sine = x[q] / rqq;
      r[q * k + q] = h;
      for (std::size_t t = q + 1; t < k; ++t) {
        r[t * k + q] = (r[t * k + q] + sine * x[t]) / cosine;
        x[t] = cosine * x[t] - sine * r[t * k + q];
      }
    }
  }
  bool any = false;
  for (double w : f.update_weights) any = any || w != 0.0;
  f.independent = !any;
  return true;
}

bool factorize_factor_space(const Problem& p, Factor& f) {
  const std::size_t n = p.dimension(), k = p.factor_count();
  const auto lower = p.lower(), upper = p.upper(), mean = p.mean();
  const auto loadings = p.loadings(), uniq = p.uniquenesses();
  if (k == 0) return false;
  f.variables = n;
  f.nu = p.degrees_of_freedom();
  f.infeasible = false;
  f.factors = k;
  f.factor_space = true;
  f.order.clear(), f.coefficients.clear(), f.lower.clear(), f.upper.clear(), f.pivot.clear();
  f.start.clear(), f.extras.clear(), f.extra_coefficients.clear(), f.update_weights.clear();
  f.mean_weights.clear();
  // Given the factors the variables are independent: x_i - l_i^T z has the variance d_i, so
  // each interval is standardised by sqrt(d_i), in the variables' own order.
  for (std::size_t i = 0; i < n; ++i) {
    if (!finite_limit(p, i)) continue;
    if (!(uniq[i] > 0)) return false;
    const double s = std::sqrt(uniq[i]);
    f.order.push_back(i);
    f.pivot.push_back(s);
    f.lower.push_back((lower[i] - mean[i]) / s);
    f.upper.push_back((upper[i] - mean[i]) / s);
    for (std::size_t q = 0; q < k; ++q) f.mean_weights.push_back(loadings[i * k + q] / s);
  }
  f.rank = f.order.size();
  f.extras_begin.assign(f.rank + 1, 0);
  bool any = false;
  for (double w : f.mean_weights) any = any || w != 0.0;
  f.independent = !any;
  return true;
}

}  // namespace tavolimbra::lattice
