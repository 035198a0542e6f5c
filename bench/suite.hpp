// The fixed suite of the multivariate benchmarks: normal and t rectangle probabilities in 2,
// 3, 5, 8, 12, 16 and 20 dimensions, orthants and two-sided rectangles, absolute tolerances
// 1e-4 and 1e-6, and for t 3 and 30 degrees of freedom, all on one budget; and a few one- and
// two-dimensional integrals at tolerance 0, which spend the budget on a full region store.
#pragma once

#include <string>
#include <vector>

#include "multivariate/context.hpp"

namespace tavolimbra::bench {

// The command-line tool's default budget.
inline constexpr int suite_maxcalls = 100000;

struct SuiteProblem {
  Family family = Family::normal;
  int n = 0;
  int nu = 0;
  bool orthant = false;
  double abstol = 0.0;
  std::vector<double> lower, upper, corr;
  std::vector<int> kinds;
  std::string label;  // e.g. "mvt n=8 nu=3 rect 1e-06"

  RectangleProblem view() const {
    return {family,         n,      nu, lower.data(), upper.data(), kinds.data(), corr.data(),
            suite_maxcalls, abstol, 0.0};
  }
};

std::vector<SuiteProblem> suite();

}  // namespace tavolimbra::bench
