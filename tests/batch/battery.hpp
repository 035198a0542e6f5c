// A fixed battery of multivariate normal and t rectangle problems that reaches every path of
// the drivers: direct answers (no, one and two finite variables), one-dimensional t
// integrals, the rules below and above twelve dimensions, infinite limits mixed with finite
// ones, degrees of freedom 1, 30 and below 1, budgets that stop the passes, a full region
// store that refines in place, and refused calls. Limits and correlations are exact doubles.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "multivariate/context.hpp"

namespace tavolimbra::testing {

struct BatteryProblem {
  std::string name;
  Family family = Family::normal;
  int n = 0;
  int nu = 0;
  std::vector<double> lower, upper, corr;
  std::vector<int> kinds;
  int maxcalls = 0;
  double abstol = 0.0;
  double reltol = 0.0;

  RectangleProblem view() const {
    return {family,       n,           nu,       lower.data(), upper.data(),
            kinds.data(), corr.data(), maxcalls, abstol,       reltol};
  }
};

// n variables with one-factor correlations lambda_i * lambda_j, lambda_i in 0.25 .. 0.75;
// limit kinds cycle through `kinds` (a negative code leaves both limits infinite).
inline BatteryProblem battery_problem(const char* name, Family family, int n, int nu,
                                      std::vector<int> kinds, int maxcalls, double abstol,
                                      double reltol = 0.0) {
  BatteryProblem p;
  p.name = name;
  p.family = family;
  p.n = n;
  p.nu = nu;
  p.maxcalls = maxcalls;
  p.abstol = abstol;
  p.reltol = reltol;
  const int stored = n > 0 ? n : 1;  // arrays stay readable even for a refused n
  p.lower.resize(stored);
  p.upper.resize(stored);
  p.kinds.resize(stored);
  p.corr.resize(stored * (stored - 1) / 2 + 1);
  std::vector<double> lambda(stored);
  for (int i = 0; i < stored; ++i) lambda[i] = 0.25 + 0.125 * (i % 5);
  for (int i = 1; i < stored; ++i)
    for (int j = 0; j < i; ++j) p.corr[i * (i - 1) / 2 + j] = lambda[i] * lambda[j];
  for (int i = 0; i < stored; ++i) {
    p.kinds[i] = kinds[i % kinds.size()];
    p.lower[i] = -1.0 - 0.25 * (i % 3);
    p.upper[i] = 0.5 * (i % 4);
  }
  return p;
}

inline std::vector<BatteryProblem> battery() {
  const Family N = Family::normal;
  const Family T = Family::student_t;
  return {
      battery_problem("normal none finite", N, 4, 0, {-1}, 1000, 1e-6),
      battery_problem("normal one finite", N, 3, 0, {-1, 2, -7}, 1000, 1e-6),
      battery_problem("normal pair", N, 2, 0, {2, 0}, 1000, 1e-6),
      battery_problem("normal 3 mixed kinds", N, 3, 0, {0, 1, 2}, 20000, 1e-6),
      battery_problem("normal 5 orthant", N, 5, 0, {0}, 20000, 1e-5),
      battery_problem("normal 8 with infinite", N, 8, 0, {2, -1, 0, 1}, 5000, 1e-6),
      battery_problem("normal 4 relative", N, 4, 0, {2}, 20000, 0.0, 1e-3),
      battery_problem("normal 13 wide rule", N, 13, 0, {2, 0}, 4000, 1e-4),
      battery_problem("normal 3 full store", N, 3, 0, {2}, 60000, 0.0),
      battery_problem("normal budget below one rule", N, 4, 0, {2}, 10, 1e-6),
      battery_problem("normal n = 0", N, 0, 0, {2}, 1000, 1e-6),
      battery_problem("normal n = 21", N, 21, 0, {2}, 1000, 1e-6),
      battery_problem("t one finite", T, 3, 4, {-1, -1, 1}, 1000, 1e-6),
      battery_problem("t pair nu 3", T, 2, 3, {2, 0}, 2000, 1e-7),
      battery_problem("t pair full store", T, 2, 3, {2}, 50000, 0.0),
      battery_problem("t 4 nu 1", T, 4, 1, {0, 2, 1}, 10000, 1e-5),
      battery_problem("t 6 nu 30", T, 6, 30, {2}, 8000, 1e-6),
      battery_problem("t 5 nu 0 normal", T, 5, 0, {2, 0}, 8000, 1e-6),
      battery_problem("t 12 nu 5 orthant", T, 12, 5, {0}, 3000, 1e-4),
      battery_problem("t n = 21", T, 21, 3, {2}, 1000, 1e-6),
  };
}

}  // namespace tavolimbra::testing
