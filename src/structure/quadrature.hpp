// Adaptive Gauss-Kronrod quadrature (7 and 15 points) for the factor integrals, on the log
// scale: integrands are given by their logarithm and summed relative to a reference level,
// so that a product of a thousand probabilities neither underflows nor loses its relative
// accuracy. A front end for log-concave integrands finds the mode, the width and cut-offs
// with a proven bound on the tails.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace tavolimbra {
namespace structure {

// What the caller asks of an integral I = exp(log_value): error <= max(abs_tol, rel_tol I).
struct Target {
  double abs_tol = 0.0;
  double rel_tol = 0.0;
  std::int64_t max_nodes = std::numeric_limits<std::int64_t>::max();
  // Evaluations spent elsewhere that count against max_nodes (the inner integrals of a
  // nested one), or none.
  const std::int64_t* spent_elsewhere = nullptr;
};

// log I with its error relative to I, the integrand evaluations spent and whether the
// target was met.
struct LogIntegral {
  double log_value = -std::numeric_limits<double>::infinity();
  double rel_error = 0.0;
  std::int64_t nodes = 0;
  bool converged = true;
  bool zero = false;  // the integrand is 0 (an empty domain): exactly 0
};

namespace gk {

// Gauss-Kronrod 7-15 nodes on [-1, 1] (the positive half and the centre) and weights.
inline constexpr double x[8] = {
    0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
    0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
    0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
    0.207784955007898467600689403773245, 0.0};
inline constexpr double wk[8] = {
    0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
    0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
    0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
    0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
// Gauss weights of the odd-numbered Kronrod nodes x[1], x[3], x[5] and the centre.
inline constexpr double wg[4] = {
    0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
    0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

}  // namespace gk

// One interval of the adaptive rule: its Kronrod sum and error estimate, on the scale
// exp(-level).
struct Piece {
  double a, b, value, error;
};

// The storage of one level of integration, kept between calls so that a warm workspace
// allocates nothing.
struct Scratch {
  std::vector<Piece> pieces;
  std::vector<double> left, right, breaks;
  std::vector<double> x, f;  // arguments and values of the vector distribution function
};

// Applies the 7-15 rule to exp(logf(x) - level) on [a, b].
template <class LogF>
Piece apply_rule(LogF& logf, double a, double b, double level) {
  const double c = 0.5 * (a + b), h = 0.5 * (b - a);
  double f[15];
  f[7] = std::exp(logf(c) - level);
  double k = gk::wk[7] * f[7], g = gk::wg[3] * f[7];
  for (int i = 0; i < 7; ++i) {
    f[i] = std::exp(logf(c - h * gk::x[i]) - level);
    f[14 - i] = std::exp(logf(c + h * gk::x[i]) - level);
    k += gk::wk[i] * (f[i] + f[14 - i]);
    if (i % 2 == 1) g += gk::wg[i / 2] * (f[i] + f[14 - i]);
  }
  // The error of the 15-point sum from the difference of the two rules, scaled as in
  // QUADPACK: |K - G| overstates the error of K by orders of magnitude on smooth integrands,
  // and (200 |K - G| / s)^1.5 s, with s the rule applied to |f - K / 2|, follows its rate.
  const double mean = 0.5 * k;
  double spread = gk::wk[7] * std::fabs(f[7] - mean);
  for (int i = 0; i < 7; ++i)
    spread += gk::wk[i] * (std::fabs(f[i] - mean) + std::fabs(f[14 - i] - mean));
  double error = std::fabs(k - g);
  if (spread > 0 && error > 0) error = spread * std::min(1.0, std::pow(200 * error / spread, 1.5));
  return {a, b, k * h, error * h};
}

// Integrates exp(logf) over the pieces between consecutive `breaks` (increasing), adding
// `fixed_error` (an absolute error on the scale exp(-level), e.g. a tail bound) and
// `rel_floor` times the integral (rounding of logf), bisecting the piece of largest error
// until the target is met, the node budget is spent or the pieces reach the resolution of
// the doubles.
template <class LogF>
LogIntegral adaptive(LogF& logf, const std::vector<double>& breaks, double level,
                     double fixed_error, double rel_floor, const Target& target,
                     std::int64_t nodes_before, std::vector<Piece>& pieces) {
  LogIntegral out;
  out.nodes = nodes_before;
  pieces.clear();
  double value = 0.0, error = 0.0;
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
    if (!(breaks[i] < breaks[i + 1])) continue;
    pieces.push_back(apply_rule(logf, breaks[i], breaks[i + 1], level));
    out.nodes += 15;
  }
  // The absolute tolerance on the scale exp(-level).
  const double abs_scaled =
      target.abs_tol > 0 ? std::exp(std::min(700.0, std::log(target.abs_tol) - level)) : 0.0;
  for (;;) {
    value = 0.0;
    error = fixed_error;
    for (const Piece& p : pieces) {
      value += p.value;
      error += p.error;
    }
    error += rel_floor * value;
    const double goal = std::max(abs_scaled, target.rel_tol * value);
    if (error <= goal) break;
    // The quadrature's part cannot fall below a few ulps of the integral.
    if (error - fixed_error - rel_floor * value <= 4e-16 * value) break;
    const std::int64_t spent = out.nodes + (target.spent_elsewhere ? *target.spent_elsewhere : 0);
    if (spent + 30 > target.max_nodes || pieces.size() > 2000) {
      out.converged = false;
      break;
    }
    std::size_t worst = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i)
      if (pieces[i].error > pieces[worst].error) worst = i;
    const Piece w = pieces[worst];
    const double mid = 0.5 * (w.a + w.b);
    if (!(w.a < mid && mid < w.b)) {
      out.converged = false;
      break;
    }
    pieces[worst] = apply_rule(logf, w.a, mid, level);
    pieces.push_back(apply_rule(logf, mid, w.b, level));
    out.nodes += 30;
  }
  if (!(value > 0)) {
    out.log_value = -std::numeric_limits<double>::infinity();
    out.rel_error = 0.0;
    out.converged = out.converged && error <= abs_scaled;
    return out;
  }
  out.log_value = level + std::log(value);
  out.rel_error = error / value;
  if (out.converged) out.converged = error <= std::max(abs_scaled, target.rel_tol * value);
  return out;
}

// Integrates a log-concave f = exp(logf) over [lo, hi] (infinite ends allowed; f > 0
// inside). Finds the mode by bracketing and golden sections from `start` with first step
// `step`, the width from the curvature there, and on each side the first point of the
// sequence mode +- width * 2^j (j >= 1) where f has fallen below exp(-46) of its peak (or the end
// of the interval). Beyond that point x_k the tail is at most f(x_k) / |slope of log f between
// x_(k-1) and x_k| (the tangent of a concave function lies above it, and its slope at x_k
// is steeper than that secant). rel_floor is the relative rounding error of f.
template <class LogF>
LogIntegral integrate_log_concave(LogF& logf, double lo, double hi, double start, double step,
                                  double rel_floor, const Target& target, Scratch& scratch) {
  constexpr double ninf = -std::numeric_limits<double>::infinity();
  std::int64_t nodes = 0;
  auto F = [&](double x) {
    ++nodes;
    return logf(x);
  };
  double b = std::clamp(start, lo, hi), fb = F(b);
  double h = step;
  double c = std::min(b + h, hi), fc = c > b ? F(c) : ninf;
  double a = std::max(b - h, lo), fa = a < b ? F(a) : ninf;
  while (fc > fb) {
    a = b, fa = fb, b = c, fb = fc;
    h *= 2;
    c = std::min(b + h, hi);
    fc = c > b ? F(c) : ninf;
  }
  while (fa > fb) {
    c = b, fc = fb, b = a, fb = fa;
    h *= 2;
    a = std::max(b - h, lo);
    fa = a < b ? F(a) : ninf;
  }
  // Golden sections until the bracket's ends lie within 0.05 of the peak on the log scale
  // (about a third of a width from the mode; at a mode on the end of the interval, the one
  // end inside), or the bracket has shrunk to 1e-9 of the first step.
  constexpr double g = 0.3819660112501051;  // 2 - golden ratio
  auto spread = [&] {
    double gap = 0.0;
    if (a < b) gap = std::max(gap, fb - fa);
    if (c > b) gap = std::max(gap, fb - fc);
    return gap;
  };
  for (int it = 0; it < 60 && spread() > 0.05 && c - a > 1e-9 * step; ++it) {
    const bool right = (c - b) > (b - a);
    const double x = right ? b + g * (c - b) : b - g * (b - a);
    if (!(x > a && x < c) || x == b) break;
    const double fx = F(x);
    if (fx > fb) {
      if (right)
        a = b, fa = fb;
      else
        c = b, fc = fb;
      b = x, fb = fx;
    } else {
      if (right)
        c = x, fc = fx;
      else
        a = x, fa = fx;
    }
  }
  const double level = fb;
  if (!std::isfinite(level)) {
    LogIntegral out;
    out.nodes = nodes;
    return out;
  }
  // Width from the parabola through the bracket; with an end at -inf (the end of the
  // interval) or no curvature, the bracket itself.
  double width = c - a;
  if (std::isfinite(fa) && std::isfinite(fc) && c > b && b > a) {
    const double curvature = 2 * ((fc - fb) / (c - b) - (fb - fa) / (b - a)) / (c - a);
    if (curvature < 0) width = 1 / std::sqrt(-curvature);
  }
  if (!(width > 0) || !std::isfinite(width)) width = step;

  constexpr double drop = 46.0;
  double tails = 0.0;
  std::vector<double>& left = scratch.left;
  std::vector<double>& right = scratch.right;
  left.clear(), right.clear();
  for (int side = 0; side < 2; ++side) {
    std::vector<double>& pts = side == 0 ? right : left;
    const double end = side == 0 ? hi : lo;
    const double dir = side == 0 ? 1.0 : -1.0;
    double xp = b, fp = fb;
    bool cut = false;
    for (int j = 1; j <= 60; ++j) {
      double x = b + dir * width * std::ldexp(1.0, j);
      if (side == 0 ? x >= end : x <= end) x = end;
      if (x == xp) {
        cut = true;  // the mode sits on the end of the interval
        break;
      }
      pts.push_back(x);
      const double fx = F(x);
      if (x == end) {
        cut = true;
        break;
      }
      if (fx < level - drop) {
        const double slope = std::fabs((fx - fp) / (x - xp));
        tails += slope > 0 ? std::exp(fx - level) / slope : std::numeric_limits<double>::infinity();
        cut = true;
        break;
      }
      xp = x, fp = fx;
    }
    // A function that has not fallen in 2^60 widths is not the log-concave one assumed.
    if (!cut) tails = std::numeric_limits<double>::infinity();
  }
  // Break points: the mode and the points of the search for the cut-offs, pieces one width
  // wide at the mode and growing geometrically into the tails.
  std::vector<double>& breaks = scratch.breaks;
  breaks.assign(left.rbegin(), left.rend());
  breaks.push_back(b);
  breaks.insert(breaks.end(), right.begin(), right.end());
  return adaptive(logf, breaks, level, tails, rel_floor, target, nodes, scratch.pieces);
}

}  // namespace structure
}  // namespace tavolimbra
