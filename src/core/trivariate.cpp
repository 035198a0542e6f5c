// Three normal variables without integration over more than one dimension:
// P = int phi(x) P2(x) dx over the interval of one variable X_i, P2 the bivariate probability
// of the other two given X_i = x, integrated on the probability scale of x (u = Phi(x) below
// 0, u = 1 - Phi(x) above it) by a globally adaptive 15-point Gauss-Kronrod rule whose error
// adds |K15 - G7| per interval, the bivariate probabilities' own bounds and the rounding.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/internal.hpp"

namespace tavolimbra {
namespace core {
namespace {

constexpr double eps = 0x1p-52;

// Most pieces one call divides its interval into (15 evaluations each).
constexpr std::size_t max_pieces = 1024;

// Kronrod nodes on [-1, 1] (positive half, the centre last) and weights; the Gauss weights
// belong to the odd entries (the 7-point Gauss nodes).
constexpr double kronrod_x[8] = {
    0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
    0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
    0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
    0.207784955007898467600689403773245, 0.0};
constexpr double kronrod_w[8] = {
    0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
    0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
    0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
    0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr double gauss_w[4] = {
    0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
    0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

// The conditional problem of the two other variables given X_i = x: X_j = c_j x + s_j Z_j
// with corr(Z_j, Z_k) = r. A variable with s_j = 0 is a multiple of x: its limits were
// folded into the interval of x, and it leaves the other one alone.
struct Conditional {
  double c[2], s[2], lower[2], upper[2], r;
};

// P2(x) and a bound of its error.
struct Value {
  double p, error;
};

Value conditional_probability(const Conditional& q, double x) {
  double l[2], u[2];
  bool free[2];
  for (int k = 0; k < 2; ++k) {
    free[k] = q.s[k] > 0;
    if (!free[k]) continue;
    const double m = q.c[k] * x;
    l[k] = (q.lower[k] - m) / q.s[k];
    u[k] = (q.upper[k] - m) / q.s[k];
  }
  if (free[0] && free[1]) {
    const Result b = standard_bivariate_normal(l, u, q.r);
    return {b.value, b.error};
  }
  for (int k = 0; k < 2; ++k) {
    if (!free[k]) continue;
    if (!(l[k] < u[k])) return {0.0, 0.0};
    // The difference in the tail where both terms are smallest.
    const double a = l[k] > 0 ? normal_sf(u[k]) : normal_cdf(l[k]);
    const double b = l[k] > 0 ? normal_sf(l[k]) : normal_cdf(u[k]);
    return {std::max(b - a, 0.0), 8 * eps * (a + b)};
  }
  return {1.0, 0.0};
}

// One piece of the integral: u in [lo, hi] on one side of x = 0.
struct Interval {
  double lo, hi, value, error;
  bool upper_side;  // x = -Phi^-1(u) (x >= 0) instead of x = Phi^-1(u)
  bool final;       // too narrow to divide further
};

double abscissa(double u, bool upper_side) {
  const double z = normal_quantile(u);
  return upper_side ? -z : z;
}

void apply_rule(const Conditional& q, Interval& iv) {
  const double centre = 0.5 * (iv.lo + iv.hi);
  const double half = 0.5 * (iv.hi - iv.lo);
  double kronrod = 0.0, gauss = 0.0, absolute = 0.0, own = 0.0;
  for (int k = 0; k < 8; ++k) {
    const int sides = k == 7 ? 1 : 2;
    for (int side = 0; side < sides; ++side) {
      const double u = side == 0 ? centre - half * kronrod_x[k] : centre + half * kronrod_x[k];
      const Value v = conditional_probability(q, abscissa(u, iv.upper_side));
      kronrod += kronrod_w[k] * v.p;
      if (k % 2 == 1) gauss += gauss_w[k / 2] * v.p;
      absolute += kronrod_w[k] * std::fabs(v.p);
      own += kronrod_w[k] * v.error;
    }
  }
  iv.value = half * kronrod;
  // |K15 - G7| overstates the error of K15 on smooth pieces; the bivariate bounds integrate
  // over the piece; the sums round to a few units of their absolute terms.
  iv.error = half * (std::fabs(kronrod - gauss) + own + 32 * eps * absolute);
  iv.final = !(iv.lo < centre && centre < iv.hi);
}

}  // namespace

std::optional<Result> trivariate_normal(const Problem& problem, const Options& options) {
  // One application of the rule on each side of 0 is the least the method spends.
  if (!problem.is_normal() || problem.is_empty() || options.max_evaluations < 30)
    return std::nullopt;
  const std::size_t n = problem.dimension();
  const auto lower = problem.lower(), upper = problem.upper(), cov = problem.cov(),
             mean = problem.mean();
  // The variables with a finite limit; constants (zero variance) were answered directly
  // when outside their interval, and otherwise do not count.
  std::size_t v[3];
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (lower[i] == -inf && upper[i] == inf) continue;
    if (cov[i * n + i] == 0) {
      if (!(lower[i] <= mean[i] && mean[i] <= upper[i])) return std::nullopt;
      continue;
    }
    if (m == 3) return std::nullopt;
    v[m++] = i;
  }
  if (m != 3) return std::nullopt;
  double a[3], b[3], rho[3][3];
  for (int k = 0; k < 3; ++k) {
    const double s = std::sqrt(cov[v[k] * n + v[k]]);
    a[k] = (lower[v[k]] - mean[v[k]]) / s;
    b[k] = (upper[v[k]] - mean[v[k]]) / s;
    if (!(a[k] < b[k])) return empty_result();
  }
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) {
      const double r =
          cov[v[j] * n + v[k]] / std::sqrt(cov[v[j] * n + v[j]] * cov[v[k] * n + v[k]]);
      rho[j][k] = j == k ? 1.0 : std::clamp(r, -1.0, 1.0);
    }
  // Condition on the variable that leaves the other two the largest conditional variances.
  int pivot = 0;
  double best = -1.0;
  for (int i = 0; i < 3; ++i) {
    double least = 1.0;
    for (int j = 0; j < 3; ++j)
      if (j != i) least = std::min(least, 1.0 - rho[i][j] * rho[i][j]);
    if (least > best) {
      best = least;
      pivot = i;
    }
  }
  const int others[2] = {(pivot + 1) % 3, (pivot + 2) % 3};
  Conditional q{};
  double x_lo = a[pivot], x_hi = b[pivot];
  for (int k = 0; k < 2; ++k) {
    const int j = others[k];
    const double c = rho[pivot][j];
    const double var = (1.0 - c) * (1.0 + c);
    q.c[k] = c;
    q.s[k] = var > 0 ? std::sqrt(var) : 0.0;
    q.lower[k] = a[j];
    q.upper[k] = b[j];
    if (q.s[k] == 0) {
      // X_j = c x with c = +-1: its limits restrict x.
      x_lo = std::max(x_lo, c > 0 ? a[j] : -b[j]);
      x_hi = std::min(x_hi, c > 0 ? b[j] : -a[j]);
    }
  }
  if (!(x_lo < x_hi)) return empty_result();
  q.r = 0.0;
  if (q.s[0] > 0 && q.s[1] > 0) {
    const int j = others[0], k = others[1];
    q.r = std::clamp((rho[j][k] - rho[pivot][j] * rho[pivot][k]) / (q.s[0] * q.s[1]), -1.0, 1.0);
  }

  if (options.interrupt && options.interrupt()) throw Interrupted();
  // The pieces below and above x = 0 on their own probability scales, in fixed storage (a
  // call allocates nothing).
  std::array<Interval, max_pieces> pieces;
  std::size_t count = 0;
  // The ends of the pieces are probabilities rounded to a few ulps: the integrand is at most
  // 1, so the mass they move is at most that much. A piece whose probability underflows to
  // 0 holds less than the smallest subnormal.
  double end_error = 0.0;
  const auto add_piece = [&](double lo, double hi, bool upper_side) {
    end_error += 4 * eps * (lo + hi);
    if (hi == 0) end_error += 0x1p-1074;
    if (lo < hi) pieces[count++] = {lo, hi, 0, 0, upper_side, false};
  };
  if (x_lo < 0) add_piece(normal_cdf(x_lo), normal_cdf(std::min(x_hi, 0.0)), false);
  if (x_hi > 0) add_piece(normal_sf(x_hi), normal_sf(std::max(x_lo, 0.0)), true);
  std::int64_t evaluations = 0;
  for (std::size_t i = 0; i < count; ++i) {
    apply_rule(q, pieces[i]);
    evaluations += 15;
  }
  double total = 0.0, error = 0.0;
  const auto sum_up = [&] {
    total = 0.0;
    error = end_error;
    for (std::size_t i = 0; i < count; ++i) {
      total += pieces[i].value;
      error += pieces[i].error;
    }
  };
  sum_up();
  for (;;) {
    const double tolerance = std::max(options.abs_tol, options.rel_tol * std::fabs(total));
    if (error <= tolerance) break;
    // Divide the piece with the largest error that can still be divided.
    std::size_t worst = count;
    for (std::size_t i = 0; i < count; ++i)
      if (!pieces[i].final && (worst == count || pieces[i].error > pieces[worst].error)) worst = i;
    if (worst == count || count == max_pieces || evaluations + 30 > options.max_evaluations) break;
    if (options.interrupt && count % 64 == 0 && options.interrupt()) throw Interrupted();
    Interval left = pieces[worst];
    Interval right = pieces[worst];
    const double centre = 0.5 * (left.lo + left.hi);
    left.hi = centre;
    right.lo = centre;
    apply_rule(q, left);
    apply_rule(q, right);
    evaluations += 30;
    pieces[worst] = left;
    pieces[count++] = right;
    sum_up();
  }
  Result r;
  r.value = std::clamp(total, 0.0, 1.0);
  r.error = error + std::fabs(r.value - total);
  r.status = r.error <= std::max(options.abs_tol, options.rel_tol * r.value)
                 ? Status::converged
                 : Status::budget_exhausted;
  r.evaluations = evaluations;
  r.method = Method::direct;
  return r;
}

}  // namespace core
}  // namespace tavolimbra
