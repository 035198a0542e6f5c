// The benchmark suite. Correlations are one-factor, lambda_i * lambda_j with lambda_i cycling
// through 0.25 .. 0.75, so every matrix is positive definite; orthants are P(X <= 0),
// rectangles have limits -1 .. -1.5 below and 1 .. 2.5 above. Every input is an exact double.
// A last group of one- and two-dimensional integrals with tolerance 0 fills the region store.
#include "suite.hpp"

#include <cstdio>

namespace tavolimbra::bench {
namespace {

SuiteProblem make(Family family, int n, int nu, bool orthant, double abstol) {
  SuiteProblem p;
  p.family = family;
  p.n = n;
  p.nu = nu;
  p.orthant = orthant;
  p.abstol = abstol;
  p.lower.resize(n);
  p.upper.resize(n);
  p.kinds.resize(n);
  p.corr.resize(n * (n - 1) / 2);
  std::vector<double> lambda(n);
  for (int i = 0; i < n; ++i) lambda[i] = 0.25 + 0.125 * (i % 5);
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) p.corr[i * (i - 1) / 2 + j] = lambda[i] * lambda[j];
  for (int i = 0; i < n; ++i) {
    p.kinds[i] = orthant ? 0 : 2;
    p.lower[i] = orthant ? 0.0 : -1.0 - 0.25 * (i % 3);
    p.upper[i] = orthant ? 0.0 : 1.0 + 0.5 * (i % 4);
  }
  char label[64];
  if (family == Family::normal)
    std::snprintf(label, sizeof label, "mvn n=%d %s %.0e", n, orthant ? "orth" : "rect", abstol);
  else
    std::snprintf(label, sizeof label, "mvt n=%d nu=%d %s %.0e", n, nu, orthant ? "orth" : "rect",
                  abstol);
  p.label = label;
  return p;
}

}  // namespace

std::vector<SuiteProblem> suite() {
  std::vector<SuiteProblem> problems;
  for (int n : {2, 3, 5, 8, 12, 16, 20})
    for (bool orthant : {true, false})
      for (double abstol : {1e-4, 1e-6}) {
        problems.push_back(make(Family::normal, n, 0, orthant, abstol));
        for (int nu : {3, 30}) problems.push_back(make(Family::student_t, n, nu, orthant, abstol));
      }
  // Integrals of one and two dimensions that spend the whole budget (no absolute tolerance
  // can be met): their region stores fill, so every pass sums over up to 1328 or 883 regions.
  for (bool orthant : {true, false}) {
    problems.push_back(make(Family::student_t, 2, 3, orthant, 0.0));
    problems.push_back(make(Family::normal, 3, 0, orthant, 0.0));
    problems.push_back(make(Family::student_t, 3, 3, orthant, 0.0));
  }
  return problems;
}

}  // namespace tavolimbra::bench
