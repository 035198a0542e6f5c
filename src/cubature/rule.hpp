// The fully symmetric basic rule of the cubature engine: degree 7 up to eleven dimensions
// (degree 5 plus the two-variable monomials of degree 6 and 7 from twelve on), three null
// rules on the same points for the error estimate, and fourth differences along each axis to
// choose where a region is divided. Points are all permutations and sign changes of a few
// generators, visited in a fixed order because that order fixes the bits of every sum.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tavolimbra::cubature {

// Largest dimension whose point count per rule application, 2n(2n+1)+1, fits 32 bits.
inline constexpr int max_dimension = 23170;

// Rule parameters. lambda3 and lambda_p are single-precision numbers widened to double: the
// published rule was tabulated from them, and every weight below derives from these values.
// Generator components are the square roots of the lambdas, rounded.
inline constexpr double lambda3 = static_cast<double>(0.4707f);  // 0.4706999957561493
inline constexpr double lambda2 = 0.9137588164001152;            // 4/(15 - 5/lambda3)
// lambda1 = 8 l3 (31 l3 - 15) / ((3 l3 - 1)(5 l3 - 3) 35) = 0.16488248047920093, ndim <= 11:
// with it the rule integrates every monomial of degree 7 exactly.
inline constexpr double root_lambda1 = 0.4060572379347534;   // sqrt(lambda1), ndim <= 11
inline constexpr double root_lambda2 = 0.9559073262613459;   // sqrt(lambda2)
inline constexpr double root_lambda_p = 0.9219544586593516;  // sqrt(0.85f)
inline constexpr double root_lambda3 = 0.6860757944689124;   // sqrt(lambda3)

// Stored weights for ndim <= 11, each the double that its formula gives in double arithmetic
// from lambda1, lambda2, lambda3 and lambda_p = 0.8500000238418579 (weights per point, on a
// piece of unit volume; w_ik is the weight of class i in rule k, t = 2(ndim - 1)).
inline constexpr double w21 = 0.12359395219125428;      // (15 - 21 (l2 + l3) + 35 l2 l3)
                                                        //   / (210 l1 (l1 - l3)(l1 - l2))
inline constexpr double w31 = 0.06862336983104259;      // (15 - 21 (l1 + l3) + 35 l3 l1)
                                                        //   / (210 l2 (l2 - l3)(l2 - l1))
inline constexpr double w22 = 0.42350648800684787;      // (3 - 5 l2) / (30 l1 (l1 - l2))
inline constexpr double w32 = 0.10597749065401021;      // (3 - 5 l1) / (30 l2 (l2 - l1))
inline constexpr double w24 = 1.0108209567340347;       // 1/(6 l1)
inline constexpr double w51 = 0.009708932700129751;     // (3 - 5 l3)/(180 (l2 - l3) l2^2)
inline constexpr double w52 = 0.03326858569717101;      // 1/(36 l2^2)
inline constexpr double w33 = -0.7151829222917399;      // (3 - 5 lp)/(30 l2 (l2 - lp))
inline constexpr double w43 = 0.9649074638168894;       // (3 - 5 l2)/(30 lp (lp - l2))
inline constexpr double w61 = 0.3551433219313008;       // 1/(3 l3)^3, divided by 2^ndim
inline constexpr double w61_wide = 0.0887858304828252;  // 1/(4 (3 l3)^3), ndim >= 12

// Normalises rules 2..nnull of `weights` (rulelen rows per rule) against rule 1 into
// mutually orthogonal null rules of norm sqrt(q), q the squared norm of rule 1 under the
// point counts, and divides them by rulecon once all are done.
inline void normalise_null_rules(int rulelen, int nnull, const int* rulepoints, double* weights,
                                 double rulecon) {
  const std::ptrdiff_t len = rulelen;
  auto rule = [&](int k) { return weights + (k - 1) * len; };
  auto inner = [&](const double* u, const double* v) {
    double s = 0.0;
    for (std::ptrdiff_t i = 0; i < len; ++i)
      s = s + (static_cast<double>(rulepoints[i]) * u[i]) * v[i];
    return s;
  };
  const double* first = rule(1);
  const double q = inner(first, first);
  for (int k = 2; k <= nnull; ++k) {
    double* rk = rule(k);
    for (std::ptrdiff_t i = 0; i < len; ++i) rk[i] = rk[i] - first[i];
    for (int j = 2; j <= k - 1; ++j) {
      const double* rj = rule(j);
      const double alpha = -(inner(rj, rk) / q);
      for (std::ptrdiff_t i = 0; i < len; ++i) rk[i] = rj[i] * alpha + rk[i];
    }
    const double scale = std::sqrt(q / inner(rk, rk));
    for (std::ptrdiff_t i = 0; i < len; ++i) rk[i] = rk[i] * scale;
  }
  for (int k = 2; k <= nnull; ++k) {
    double* rk = rule(k);
    for (std::ptrdiff_t i = 0; i < len; ++i) rk[i] = rk[i] / rulecon;
  }
}

// Generators (ndim components per class, non-increasing) and weights (rulelen per rule,
// four rules) of the basic rule for 1 <= ndim <= max_dimension, rulelen = 5 for ndim = 1
// and 6 otherwise.
inline void rule_tables(int ndim, double* weights, int rulelen, double* generators) {
  const std::ptrdiff_t n = ndim;
  const std::ptrdiff_t len = rulelen;
  for (std::ptrdiff_t i = 0; i < n * len; ++i) generators[i] = 0.0;
  for (std::ptrdiff_t i = 0; i < 4 * len; ++i) weights[i] = 0.0;
  auto w = [&](int i, int k) -> double& { return weights[(k - 1) * len + (i - 1)]; };
  auto g = [&](int i, int j) -> double& { return generators[(i - 1) * n + (j - 1)]; };

  int rulepoints[6] = {1, 2 * ndim, 2 * ndim, 2 * ndim, 2 * ndim * (ndim - 1), 0};
  const double t = static_cast<double>(2 * (ndim - 1));

  w(5, 1) = w51;
  double c21, c31, c22, c32, c24, root1;
  if (ndim <= 11) {
    w(rulelen, 1) = w61 / static_cast<double>(1 << ndim);
    c21 = w21;
    c31 = w31;
    c22 = w22;
    c32 = w32;
    c24 = w24;
    root1 = root_lambda1;
  } else {
    // From 12 dimensions on, lambda1 depends on ndim: with k = 35 (ndim - 1), it makes the rule
    // of two-variable classes exact for x^6 and for the monomials of degree 6 and 7 in two
    // variables. The products are divided by 9 before the subtraction.
    //   0.44305882064396596 = l2 - l3        1.9717317546930044 = l3 (21 l2 - 15)
    //   0.9412764492003456 = 3 l2 - 9/5      5.169019574179603 = l3 (35 l2 - 21)
    // (the third one unit in the last place below the double of its formula).
    const double k = static_cast<double>(35 * (ndim - 1));
    const double l1 = (0.44305882064396596 * k / 9.0 - 1.9717317546930044) /
                      (k * 0.9412764492003456 / 9.0 - 5.169019574179603);
    // The weights of the table above with this lambda1, their lambda2/lambda3 parts folded:
    // 0.980084429777186 = 15 - 21 (l2 + l3) + 35 l2 l3
    c21 = 0.980084429777186 / (((210.0 * l1) * (l1 - lambda3)) * (l1 - lambda2));
    // 16.474499851465225 = 35 l3, 85.01826974492488 = 210 l2 (l2 - l3)
    c31 = ((15.0 - (l1 + lambda3) * 21.0) + 16.474499851465225 * l1) /
          (85.01826974492488 * (lambda2 - l1));
    // -1.5687940820005766 = 3 - 5 l2
    c22 = -1.5687940820005766 / ((30.0 * l1) * (l1 - lambda2));
    // 27.412764492003458 = 30 l2
    c32 = (3.0 - 5.0 * l1) / ((lambda2 - l1) * 27.412764492003458);
    c24 = 1.0 / (6.0 * l1);
    root1 = std::sqrt(l1);
  }
  w(2, 1) = c21;
  w(3, 1) = c31 - w(5, 1) * t;
  if (ndim <= 11) {
    rulepoints[rulelen - 1] = 1 << ndim;
    for (int j = 1; j <= ndim; ++j) g(rulelen, j) = root_lambda3;
  } else {
    rulepoints[5] = 2 * ndim * (ndim - 1);
    w(6, 1) = w61_wide;
    g(6, 1) = root_lambda3;
    g(6, 2) = root_lambda3;
  }
  if (ndim >= 2) {
    w(5, 2) = w52;
    w(5, 3) = w52;
  }
  w(3, 2) = c32 - w(5, 2) * t;
  w(2, 2) = c22;
  w(4, 3) = w43;
  w(3, 3) = w33 - t * w(5, 3);
  w(2, 4) = c24;
  g(2, 1) = root1;
  g(3, 1) = root_lambda2;
  g(4, 1) = root_lambda_p;
  if (ndim >= 2) {
    g(5, 1) = root_lambda2;
    g(5, 2) = root_lambda2;
  }
  for (int k = 1; k <= 4; ++k) {
    double first = 1.0;
    for (int i = 2; i <= rulelen; ++i)
      first = first - static_cast<double>(rulepoints[i - 1]) * w(i, k);
    w(1, k) = first;
  }
  normalise_null_rules(rulelen, 4, rulepoints, weights, 2.0);
}

// Moves `center` to the next piece of a region cut into pieces of half-width `width`, axis 1
// fastest; false once every axis has wrapped. An axis also ends when a step no longer moves
// its coordinate (a half-width below the resolution of the doubles there, zero, negative or
// NaN), so a region finer than the arithmetic can resolve cannot loop without end.
inline bool next_piece(int ndim, const double* lower, const double* upper, const double* width,
                       double* center) {
  for (int i = 0; i < ndim; ++i) {
    const double next = center[i] + 2.0 * width[i];
    if (next < upper[i] && next > center[i]) {
      center[i] = next;
      return true;
    }
    center[i] = lower[i] + width[i];
  }
  return false;
}

// Sum of the integrand over all points center + g*width, g running over the permutations and
// sign changes of `generator` (non-increasing on entry, as on exit apart from signs of zero).
// Sign patterns run as a binary counter, component 1 least significant, stored sign first;
// arrangements follow in the order of the next-permutation step below.
template <class Integrand>
double symmetric_sum(const int& ndim, const double* center, const double* width, double* point,
                     double* generator, Integrand& integrand) {
  const int n = ndim;
  double* g = generator;
  double total = 0.0;
  for (;;) {
    for (int j = 0; j < n; ++j) point[j] = center[j] + g[j] * width[j];
    double partial = 0.0;
    for (;;) {
      partial = partial + integrand(&ndim, point);
      int j = 0;
      for (; j < n; ++j) {
        g[j] = -g[j];
        point[j] = center[j] + g[j] * width[j];
        if (g[j] < 0.0) break;
      }
      if (j >= n) break;
    }
    total = total + partial;

    // Next arrangement: the first descent g[i-1] > g[i]; the prefix before it is
    // non-decreasing, is reversed, and g[i] trades places with the smallest larger value.
    int i = 1;
    while (i < n && !(g[i - 1] > g[i])) ++i;
    if (i >= n) break;
    const double gi = g[i];
    int x = i - 1;
    int y = 0;
    for (int l = 0; l < i / 2; ++l) {
      const double moved = g[l];
      g[l] = g[i - 1 - l];
      g[i - 1 - l] = moved;
      if (moved <= gi) --x;
      if (g[l] > gi) y = l;
    }
    if (g[x] <= gi) x = y;
    g[i] = g[x];
    g[x] = gi;
  }
  for (int j = 0; j < n / 2; ++j) {
    const double h = g[j];
    g[j] = g[n - 1 - j];
    g[n - 1 - j] = h;
  }
  return total;
}

// The generator classes as the engine holds them: in its own array, permuted in place.
struct InPlaceClasses {
  double* generators;
  template <class Integrand>
  double sum(int i, const int& ndim, const double* center, const double* width, double* point,
             Integrand& integrand) const {
    return symmetric_sum(ndim, center, width, point, generators + std::ptrdiff_t{i} * ndim,
                         integrand);
  }
};

// Integral and error estimate of the four rules over every piece of [lower, upper] with
// half-widths `width`; `center` and `point` are scratch of ndim reals.
template <class Integrand, class Classes>
void apply_rule(const int& ndim, const double* lower, const double* upper, const double* width,
                Integrand& integrand, const double* weights, int rulelen, const Classes& classes,
                double* center, double* point, double& regerror, double& regvalue) {
  const int n = ndim;
  const std::ptrdiff_t len = rulelen;
  double volume = 1.0;
  for (int i = 0; i < n; ++i) {
    volume = (volume + volume) * width[i];
    center[i] = lower[i] + width[i];
  }
  double error = 0.0;
  double integral = 0.0;
  do {
    double r1 = 0.0, r2 = 0.0, r3 = 0.0, r4 = 0.0;
    for (std::ptrdiff_t i = 0; i < len; ++i) {
      const double s = classes.sum(static_cast<int>(i), ndim, center, width, point, integrand);
      r1 = r1 + weights[i] * s;
      r2 = r2 + weights[len + i] * s;
      r3 = r3 + weights[2 * len + i] * s;
      r4 = r4 + weights[3 * len + i] * s;
    }
    // e from the two degree-5 null rules, c from a degree-5 and the degree-3 one.
    double e = std::sqrt(r2 * r2 + r3 * r3);
    const double c = std::sqrt(r4 * r4 + r3 * r3);
    if (c > 4.0 * e) e = 0.5 * e;
    if (2.0 * e > c) e = e > c ? e : c;
    error = error + volume * e;
    integral = integral + volume * r1;
  } while (next_piece(n, lower, upper, width, center));
  regerror = error;
  regvalue = integral;
}

// The axis after `divaxis` (1-based), cyclically: the axis chosen when no fourth difference
// is larger. The remainder keeps the sign of divaxis; a negative remainder, which would name
// no axis, is taken modulo ndim as well.
inline int default_axis(int divaxis, int ndim) {
  int next = divaxis % ndim;
  if (next < 0) next += ndim;
  return next + 1;
}

// Fourth differences along each axis, accumulated over the pieces of [lower, upper]; on
// return `divaxis` (1-based) is the axis with the largest sum, the axis after the previous
// choice when none is larger. `difcalls` counts the evaluations.
template <class Integrand>
void choose_axis(const int& ndim, const double* lower, const double* upper, const double* width,
                 double* point, double* differences, Integrand& integrand, int& divaxis,
                 std::int64_t& difcalls) {
  const int n = ndim;
  difcalls = 0;
  divaxis = default_axis(divaxis, n);
  if (n < 2) return;
  for (int i = 0; i < n; ++i) {
    differences[i] = 0.0;
    point[i] = lower[i] + width[i];
  }
  const std::int64_t per_piece = 4 * std::int64_t{n} + 1;
  do {
    const double f0 = integrand(&ndim, point);
    for (int i = 0; i < n; ++i) {
      const double h = width[i] / 5.0;
      point[i] = point[i] - 4.0 * h;
      const double f1 = integrand(&ndim, point);
      point[i] = point[i] + 2.0 * h;
      const double f2 = integrand(&ndim, point);
      point[i] = point[i] + 4.0 * h;
      const double f3 = integrand(&ndim, point);
      point[i] = point[i] + 2.0 * h;
      const double f4 = integrand(&ndim, point);
      point[i] = point[i] - 4.0 * h;
      const double d = f4 + (((f1 + 6.0 * f0) - 4.0 * f2) - 4.0 * f3);
      // A difference that cannot move f0 is round-off; a NaN compares unequal and counts.
      if (f0 + d * 0.125 != f0) differences[i] = differences[i] + std::fabs(d) * width[i];
    }
    difcalls += per_piece;
  } while (next_piece(n, lower, upper, width, point));
  int best = divaxis;
  for (int i = 1; i <= n; ++i)
    if (differences[i - 1] > differences[best - 1]) best = i;
  divaxis = best;
}

}  // namespace tavolimbra::cubature
