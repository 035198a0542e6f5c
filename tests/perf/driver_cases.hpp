// The driver problems whose results are held to the bit: the shared battery and a few more
// that reach the twenty-variable rule and full region stores in one to three dimensions,
// where every pass sums over several hundred regions.
#pragma once

#include <vector>

#include "batch/battery.hpp"

namespace tavolimbra::testing {

inline std::vector<BatteryProblem> driver_cases() {
  std::vector<BatteryProblem> cases = battery();
  const Family N = Family::normal;
  const Family T = Family::student_t;
  cases.push_back(battery_problem("normal 20", N, 20, 0, {2, 0, 1}, 6000, 1e-6));
  cases.push_back(battery_problem("t 20 nu 3", T, 20, 3, {0, 2}, 6000, 1e-6));
  cases.push_back(battery_problem("normal 11 rule of 2^10 points", N, 11, 0, {2}, 12000, 1e-6));
  cases.push_back(battery_problem("t 3 nu 2 full store", T, 3, 2, {1, 2}, 60000, 0.0));
  cases.push_back(battery_problem("normal 4 full store", N, 4, 0, {2, 0}, 70000, 0.0));
  return cases;
}

}  // namespace tavolimbra::testing
