// Accuracy of the multivariate t probability against independent references: one-factor
// correlations by a high-precision two-dimensional integral (tests/reference/mvt_one_factor.py)
// and equicorrelated orthants, whose probability 1/(n + 1) for correlation 1/2 holds for every
// nu because an orthant does not see the common scale. Each run prints, per dimension, the
// share of calls with status 0, the share whose true error is within errest, the worst true
// error and the time per call.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/reference.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

struct Case {
  int n = 0, nu = 0;
  std::vector<double> lower, upper, corr;
  std::vector<int> kinds;
  double probability = 0.0;
};

std::vector<Case> one_factor_cases() {
  const auto table = tavolimbra::testing::read_reference("mvt_one_factor.csv");
  std::vector<Case> cases;
  for (const auto& row : table.rows) {
    Case c;
    c.n = static_cast<int>(row[table.column("n")]);
    c.nu = static_cast<int>(row[table.column("nu")]);
    std::vector<double> lambda;
    for (int i = 1; i <= c.n; ++i) {
      const std::string k = std::to_string(i);
      c.lower.push_back(row[table.column("lower" + k)]);
      c.upper.push_back(row[table.column("upper" + k)]);
      c.kinds.push_back(static_cast<int>(row[table.column("kind" + k)]));
      lambda.push_back(row[table.column("lambda" + k)]);
    }
    for (int i = 1; i < c.n; ++i)
      for (int j = 0; j < i; ++j) c.corr.push_back(lambda[i] * lambda[j]);
    c.probability = row[table.column("probability")];
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<Case> orthant_cases() {
  std::vector<Case> cases;
  for (int n : {2, 3, 4, 5, 6, 8, 10, 12, 15, 20})
    for (int nu : {1, 3, 5, 10, 30}) {
      Case c;
      c.n = n;
      c.nu = nu;
      c.lower.assign(n, 0.0);
      c.upper.assign(n, 0.0);
      c.kinds.assign(n, 0);
      c.corr.assign(n * (n - 1) / 2, 0.5);
      c.probability = 1.0 / (n + 1);
      cases.push_back(std::move(c));
    }
  return cases;
}

struct Tally {
  int calls = 0, status0 = 0, within_errest = 0;
  double worst = 0.0, seconds = 0.0;
};

// Runs every case with the given request; checks that each answer is a finite probability
// estimate with a finite error estimate, that where status is 0 the true error is within
// `factor` times the requested tolerance, and that at least the share `converged` of the
// cases reaches status 0 (so that a driver giving up everywhere fails). Prints the
// per-dimension figures.
void check(const char* name, const std::vector<Case>& cases, double abstol, int maxcalls,
           double factor, double converged) {
  std::map<int, Tally> by_dimension;
  int status0 = 0;
  double worst_ratio = 0.0;
  std::string worst_row = "none";
  for (const Case& c : cases) {
    double errest = 0, value = 0;
    int status = -1;
    const double reltol = 0.0;
    const auto start = std::chrono::steady_clock::now();
    sadmvt_(&c.n, &c.nu, c.lower.data(), c.upper.data(), c.kinds.data(), c.corr.data(), &maxcalls,
            &abstol, &reltol, &errest, &value, &status);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double error = std::fabs(value - c.probability);
    ASSERT_TRUE(std::isfinite(value) && std::isfinite(errest)) << "n " << c.n << " nu " << c.nu;
    ASSERT_TRUE(status == 0 || status == 1);
    Tally& t = by_dimension[c.n];
    ++t.calls;
    t.seconds += seconds;
    t.worst = std::fmax(t.worst, error);
    if (error <= errest) ++t.within_errest;
    if (status == 0) {
      ++t.status0;
      ++status0;
      if (error / abstol > worst_ratio) {
        worst_ratio = error / abstol;
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "n %d nu %d value %.17g reference %.17g errest %.3g",
                      c.n, c.nu, value, c.probability, errest);
        worst_row = buffer;
      }
    }
  }
  std::printf("%s, abstol %g, maxcalls %d\n", name, abstol, maxcalls);
  std::printf("   n  calls  status 0  within errest  worst error  ms per call\n");
  for (const auto& [n, t] : by_dimension)
    std::printf("  %2d  %5d  %8.2f  %13.2f  %11.2e  %11.3f\n", n, t.calls,
                static_cast<double>(t.status0) / t.calls,
                static_cast<double>(t.within_errest) / t.calls, t.worst, 1e3 * t.seconds / t.calls);
  std::printf("  worst status-0 error / abstol: %.3f (%s)\n", worst_ratio, worst_row.c_str());
  EXPECT_LE(worst_ratio, factor) << "worst status-0 row: " << worst_row;
  EXPECT_GE(status0, converged * static_cast<double>(cases.size()))
      << name << ": " << status0 << " of " << cases.size() << " cases with status 0";
}

// Budget: at 1e-3 every call with status 0 is within the requested tolerance. The shares
// of calls that must reach status 0 sit below those seen (95% and 82%), and fall with the
// tolerance, since the budgets are those of everyday calls.
TEST(TAccuracySlow, ModerateTolerancesAreMetWhereverStatusIsZero) {
  check("one factor", one_factor_cases(), 1e-3, 50000, 1.0, 0.85);
  check("orthants", orthant_cases(), 1e-3, 50000, 1.0, 0.75);
}

// At tighter requests the engine's null-rule estimate can be optimistic on these integrands
// (as on the normal side): budget 10 times the requested tolerance for calls with status 0.
TEST(TAccuracySlow, TightTolerancesOnOneFactorReferencesAreMetWithinTenTimes) {
  check("one factor", one_factor_cases(), 1e-4, 100000, 10.0, 0.7);  // 78% seen
  check("one factor", one_factor_cases(), 1e-5, 300000, 10.0, 0.6);  // 68% seen
}

TEST(TAccuracySlow, TightTolerancesOnOrthantsAreMetWithinTenTimes) {
  check("orthants", orthant_cases(), 1e-4, 100000, 10.0, 0.6);  // 70% seen
}

}  // namespace
