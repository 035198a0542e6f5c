// Factor models cov = L L^T + diag(d) with k = 0, 1 or 2 factors, integrated over the factors
// z ~ N(0, I_k): given z the variables are independent, so
//   P = E_z[ prod_i (Phi((b_i - l_i.z) / sqrt(d_i)) - Phi((a_i - l_i.z) / sqrt(d_i))) ],
// an integral of a log-concave function (a product of log-concave factors and the normal
// density) by the adaptive Gauss-Kronrod rule on the log scale; two factors nest two such
// integrals (the marginal of a log-concave function is log-concave). A variable without
// uniqueness (d_i = 0) restricts z to an interval. For Student t the normal probability with
// limits scaled by s = sqrt(W / nu), W ~ chi-square(nu), is integrated over log W.
#include "structure/factor.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "numerics/normal.hpp"
#include "structure/quadrature.hpp"
#include "support/log_gamma.hpp"

namespace tavolimbra {
namespace structure {
namespace {

constexpr double ninf = -std::numeric_limits<double>::infinity();
constexpr double half_log_two_pi = 0.91893853320467274178;
constexpr double eps = DBL_EPSILON;

// Gauss-Legendre, 6 points on [-1, 1]: the positive nodes and their weights.
constexpr double gl_x[3] = {0.2386191860831969086305017, 0.6612093864662645136613996,
                            0.9324695142031520278123016};
constexpr double gl_w[3] = {0.4679139345726910473898703, 0.3607615730481386075698335,
                            0.1713244923791703450402961};

// An interval so narrow that the difference of the two distribution functions would cancel:
// (hi - lo) max(1, |midpoint|) below 1/2, where the density varies by less than a factor
// e^(1/2) across it.
bool narrow(double lo, double hi) {
  const double m = 0.5 * (lo + hi);
  return (hi - lo) * std::max(1.0, std::fabs(m)) < 0.5;
}

// log of the integral of the normal density over a narrow [lo, hi]: log phi(m) plus the log
// of the 6-point Gauss-Legendre sum of phi(m + u) / phi(m) = exp(-u (m + u / 2)).
double log_narrow(double lo, double hi) {
  const double m = 0.5 * (lo + hi), h = 0.5 * (hi - lo);
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double u = gl_x[k] * h;
    sum += gl_w[k] * (std::exp(-u * (m + 0.5 * u)) + std::exp(u * (m - 0.5 * u)));
  }
  return -0.5 * m * m - half_log_two_pi + std::log(h * sum);
}

// log(Phi(hi) - Phi(lo)) for lo < hi, the difference taken in the tail where both terms are
// smallest, on the log scale where it would not be a normal double.
double log_interval(double lo, double hi) {
  if (!(lo < hi)) return ninf;
  if (narrow(lo, hi)) return log_narrow(lo, hi);
  if (lo > 0) {  // upper tail: Q(lo) - Q(hi), Q(x) = Phi(-x)
    const double p = normal_cdf(-lo), q = normal_cdf(-hi);
    if (p > 0x1p-600) return std::log(p - q);
    const double lp = normal_log_cdf(-lo), lq = normal_log_cdf(-hi);
    return lp + std::log(-std::expm1(lq - lp));
  }
  if (hi < 0) {
    const double p = normal_cdf(hi), q = normal_cdf(lo);
    if (p > 0x1p-600) return std::log(p - q);
    const double lp = normal_log_cdf(hi), lq = normal_log_cdf(lo);
    return lp + std::log(-std::expm1(lq - lp));
  }
  return std::log1p(-(normal_cdf(lo) + normal_cdf(-hi)));
}

}  // namespace

// sum_g m_g log(Phi(s B_g - c_g z) - Phi(s A_g - c_g z)) over the groups of one factor, in
// chunks whose distribution functions the numerics layer's vector kernel evaluates: each
// difference in the tail where both terms are small (Phi(x2) - Phi(x1) with x1 < x2 <= 0),
// or 1 - Phi(x1) - Phi(x2) for an interval around 0; narrow intervals and differences below
// 2^-600 by the scalar log-scale forms.
double log_product(const std::vector<Group1>& groups, double s, double z, Scratch& scratch) {
  constexpr std::size_t chunk = 256;
  scratch.x.resize(2 * chunk);
  scratch.f.resize(2 * chunk);
  double* x1 = scratch.x.data();
  double* x2 = x1 + chunk;
  double* f1 = scratch.f.data();
  double* f2 = f1 + chunk;
  double product = 1.0, sum = 0.0;
  for (std::size_t start = 0; start < groups.size(); start += chunk) {
    const std::size_t len = std::min(chunk, groups.size() - start);
    const Group1* g = groups.data() + start;
    for (std::size_t i = 0; i < len; ++i) {
      const double lo = s * g[i].a - g[i].c * z, hi = s * g[i].b - g[i].c * z;
      if (lo > 0) {
        x1[i] = -hi, x2[i] = -lo;
      } else if (hi < 0) {
        x1[i] = lo, x2[i] = hi;
      } else {
        x1[i] = lo, x2[i] = -hi;
      }
    }
    numerics::phi(x1, f1, len);
    numerics::phi(x2, f2, len);
    for (std::size_t i = 0; i < len; ++i) {
      const double lo = s * g[i].a - g[i].c * z, hi = s * g[i].b - g[i].c * z;
      double v;
      if (!(lo < hi) || narrow(lo, hi))
        v = 0.0;  // the log form below
      else if (lo <= 0 && hi >= 0)
        v = 1.0 - (f1[i] + f2[i]);
      else
        v = f2[i] > 0x1p-600 ? f2[i] - f1[i] : 0.0;
      if (v > 0 && g[i].count == 1) {
        product *= v;
        // product stays >= 2^-1000 (a normal double): folded into the sum below 2^-400.
        if (product < 0x1p-400) {
          sum += std::log(product);
          product = 1.0;
        }
      } else {
        sum += g[i].count * (v > 0 ? std::log(v) : log_interval(lo, hi));
      }
    }
  }
  return sum + std::log(product);
}

namespace {

// The interval of z allowed by the variables without uniqueness at scale s (empty: lo > hi).
void pure_bounds(const std::vector<Pure1>& pure, double s, double& lo, double& hi) {
  lo = -inf, hi = inf;
  for (const Pure1& p : pure) {
    // a s <= l z <= b s
    double u = s * p.a / p.l, v = s * p.b / p.l;
    if (p.l < 0) std::swap(u, v);
    lo = std::max(lo, u);
    hi = std::min(hi, v);
  }
}

// The relative rounding error of exp(sum of m log f): a few ulps per factor (the vector
// kernel's distribution function within a few ulps, the difference in the tail within 2.5
// times that).
double rounding(double terms) { return 8 * eps * (terms + 4); }

// One factor: log E_z[prod] at scale s.
LogIntegral one_factor(const Model& m, double s, const Target& target, double start,
                       Scratch& scratch) {
  double lo, hi;
  pure_bounds(m.pure, s, lo, hi);
  // An empty range of z, or a single point (of no mass under the bounded integrand): 0.
  if (!(lo < hi)) return LogIntegral{ninf, 0.0, 0, true, true};
  // Without loadings the product does not depend on z.
  const bool flat =
      std::all_of(m.groups.begin(), m.groups.end(), [](const Group1& g) { return g.c == 0; });
  if (flat && lo == -inf && hi == inf)
    return LogIntegral{log_product(m.groups, s, 0.0, scratch), rounding(m.terms), 1, true};
  auto logf = [&](double z) {
    return -0.5 * z * z - half_log_two_pi + log_product(m.groups, s, z, scratch);
  };
  // The density of z narrows by sqrt(1 + sum c^2) at most.
  double c2 = 0.0;
  for (const Group1& g : m.groups) c2 += g.count * g.c * g.c;
  return integrate_log_concave(logf, lo, hi, start, 1 / std::sqrt(1 + c2), rounding(m.terms),
                               target, scratch);
}

// The relative tolerance of the inner integrals of a nested one: a hundredth of the
// relative accuracy the caller asks of the whole, estimated from the first outer value
// log_first (the outer integrand's first evaluation, of the order of the integral), between
// twice the rounding of the inner product (which no inner integral gets below) and 1e-4.
double inner_tolerance(const Target& target, double log_first, double terms) {
  double rel = target.rel_tol;
  if (target.abs_tol > 0 && std::isfinite(log_first))
    rel = std::max(rel, std::exp(std::min(0.0, std::log(target.abs_tol) - log_first)));
  const double least = 2 * rounding(terms);
  return std::clamp(0.01 * rel, least, std::max(least, 1e-4));
}

LogIntegral two_factor(const Model2& m, const Target& target, const Options& options,
                       Storage& storage) {
  Model& inner = storage.inner;
  inner.pure.clear();
  inner.terms = m.terms;
  inner.groups.resize(m.groups.size());
  double worst_inner = 0.0;
  bool inner_converged = true;
  std::int64_t inner_nodes = 0;
  double start = 0.0;
  double inner_rel_tol = 2 * rounding(m.terms);  // until the first outer value is known
  bool first = true;
  auto logf = [&](double z1) {
    if (options.interrupt && options.interrupt()) throw Interrupted();
    for (std::size_t i = 0; i < m.groups.size(); ++i) {
      const Group2& g = m.groups[i];
      inner.groups[i] = Group1{g.a - g.c1 * z1, g.b - g.c1 * z1, g.c2, g.count};
    }
    Target t;
    t.rel_tol = inner_rel_tol;
    // The inner integrals share the caller's budget: once it is spent, each one stops after
    // its first rule (not converged) instead of refining on its own.
    t.max_nodes = target.max_nodes;
    t.spent_elsewhere = &inner_nodes;
    const LogIntegral r = one_factor(inner, 1.0, t, start, storage.level[1]);
    inner_nodes += r.nodes;
    worst_inner = std::max(worst_inner, r.rel_error);
    inner_converged = inner_converged && r.converged;
    const double value = -0.5 * z1 * z1 - half_log_two_pi + r.log_value;
    if (first) inner_rel_tol = inner_tolerance(target, value, m.terms), first = false;
    return value;
  };
  double c2 = 0.0;
  for (const Group2& g : m.groups) c2 += g.count * g.c1 * g.c1;
  // The outer rule leaves room for the inner errors (about a hundredth of the goal).
  Target t = target;
  t.abs_tol *= 0.97, t.rel_tol *= 0.97;
  t.spent_elsewhere = &inner_nodes;
  LogIntegral out = integrate_log_concave(logf, -inf, inf, 0.0, 1 / std::sqrt(1 + c2),
                                          rounding(m.terms), t, storage.level[0]);
  out.rel_error += worst_inner;
  out.nodes += inner_nodes;
  out.converged = out.converged && inner_converged;
  return out;
}

// log of the density of u = log W for W ~ chi-square(nu):
// (nu/2)(v - e^v + 1) + (nu/2) log(nu/2) - nu/2 - lgamma(nu/2), v = u - log nu, with the
// constant by Stirling's series where lgamma would cancel.
double log_chi_constant(double nu) {
  const double x = 0.5 * nu;
  if (x > 20) {
    const double r = 1 / x, r2 = r * r;
    return 0.5 * std::log(x) - half_log_two_pi - r * (1.0 / 12 - r2 * (1.0 / 360 - r2 / 1260));
  }
  return x * std::log(x) - x - support::log_gamma(x);
}

double log_chi_density(double v, double nu, double constant) {
  return -0.5 * nu * (std::expm1(v) - v) + constant;
}

}  // namespace

LogIntegral integrate_normal(const Model& m, const Target& target, Storage& storage) {
  return one_factor(m, 1.0, target, 0.0, storage.level[0]);
}

LogIntegral integrate_normal(const Model2& m, const Target& target, const Options& options,
                             Storage& storage) {
  return two_factor(m, target, options, storage);
}

// Student t: integral over v = log(W / nu) of chi density times the normal probability at
// s = exp(v / 2). The chi density is log-concave in v: its cut-offs, where it has fallen
// exp(-46) below the integrand's largest value seen, bound the tails (the probability is at
// most 1) by the secant argument of integrate_log_concave.
LogIntegral integrate_t(const Model& m, double nu, const Target& target, const Options& options,
                        Storage& storage) {
  const double constant = log_chi_constant(nu);
  double worst_inner = 0.0;
  bool inner_converged = true;
  std::int64_t inner_nodes = 0;
  double inner_rel_tol = 2 * rounding(m.terms);
  bool all_zero = true;  // every inner probability exactly 0 (an empty range of z at every s)
  auto logf = [&](double v) {
    if (options.interrupt && options.interrupt()) throw Interrupted();
    Target t;
    t.rel_tol = inner_rel_tol;
    t.max_nodes = target.max_nodes;  // shared, as for two factors
    t.spent_elsewhere = &inner_nodes;
    const LogIntegral r = one_factor(m, std::exp(0.5 * v), t, 0.0, storage.level[1]);
    all_zero = all_zero && r.zero;
    inner_nodes += r.nodes;
    worst_inner = std::max(worst_inner, r.rel_error);
    inner_converged = inner_converged && r.converged;
    return log_chi_density(v, nu, constant) + r.log_value;
  };
  // The chi density's width in v is sqrt(2 / nu).
  const double width = std::sqrt(2 / nu);
  std::vector<double>& breaks = storage.level[0].breaks;
  breaks.assign(1, 0.0);
  double level = logf(0.0);
  inner_rel_tol = inner_tolerance(target, level, m.terms);
  std::int64_t nodes = 1;
  // The cut-offs' log densities and secant slopes: their tail bounds are taken on the scale
  // of the final level.
  std::array<std::array<double, 2>, 2> cuts{};
  for (int side = 0; side < 2; ++side) {
    const double dir = side == 0 ? 1.0 : -1.0;
    double vp = 0.0, dp = log_chi_density(0.0, nu, constant);
    bool cut = false;
    for (int j = 0; j <= 60; ++j) {
      const double v = dir * width * std::ldexp(1.0, j);
      const double d = log_chi_density(v, nu, constant);
      breaks.push_back(v);
      level = std::max(level, logf(v));
      ++nodes;
      if (d < level - 46) {
        cuts[side] = {d, std::fabs((d - dp) / (v - vp))};
        cut = true;
        break;
      }
      vp = v, dp = d;
    }
    if (!cut) cuts[side] = {inf, 1.0};
  }
  std::sort(breaks.begin(), breaks.end());
  double tails = 0.0;
  for (const auto& c : cuts) tails += std::exp(c[0] - level) / c[1];
  if (!std::isfinite(level)) return LogIntegral{ninf, 0.0, nodes + inner_nodes, true, all_zero};
  // The outer rule leaves room for the inner errors (about a hundredth of the goal).
  Target t = target;
  t.abs_tol *= 0.97, t.rel_tol *= 0.97;
  t.spent_elsewhere = &inner_nodes;
  LogIntegral out =
      adaptive(logf, breaks, level, tails, rounding(m.terms), t, nodes, storage.level[0].pieces);
  out.rel_error += worst_inner;
  out.nodes += inner_nodes;
  out.converged = out.converged && inner_converged;
  return out;
}

}  // namespace structure
}  // namespace tavolimbra
