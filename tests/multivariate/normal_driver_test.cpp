// The normal driver: its direct answers, refusals, passes and budgets, and the shared pass
// logic on synthetic integrands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "bivariate/bivariate_normal.hpp"
#include "cubature/adapt.hpp"
#include "multivariate/driver.hpp"
#include "multivariate/normal_probability.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

using tavolimbra::NormalProblem;
using tavolimbra::NormalState;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double direct_error = 2.000000033724767e-16;

double Phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

struct Result {
  double value = nan, errest = nan;
  int status = -1;
};

Result sadmvn(int n, const std::vector<double>& lower, const std::vector<double>& upper,
              const std::vector<int>& kinds, const std::vector<double>& corr, int maxcalls,
              double abstol, double reltol) {
  Result r;
  sadmvn_(&n, lower.data(), upper.data(), kinds.data(), corr.data(), &maxcalls, &abstol, &reltol,
          &r.errest, &r.value, &r.status);
  return r;
}

bool same_bits(const Result& a, const Result& b) {
  return std::memcmp(&a.value, &b.value, sizeof(double)) == 0 &&
         std::memcmp(&a.errest, &b.errest, sizeof(double)) == 0 && a.status == b.status;
}

// The driver on the normal integrand of its own state, counting the evaluations.
struct Counted {
  std::unique_ptr<NormalState> state = std::make_unique<NormalState>();
  long evaluations = 0;
  Result run(int n, const std::vector<double>& lower, const std::vector<double>& upper,
             const std::vector<int>& kinds, const std::vector<double>& corr, int maxcalls,
             double abstol, double reltol) {
    Result r;
    NormalProblem& problem = state->problem;
    tavolimbra::run_driver(
        state->work, n, maxcalls, abstol, reltol, r.errest, r.value, r.status,
        [&](int& ninf, double& plow, double& phigh) {
          return tavolimbra::normal_init(problem, n, corr.data(), lower.data(), upper.data(),
                                         kinds.data(), ninf, plow, phigh);
        },
        [&](const int* ndim, const double* point) {
          ++evaluations;
          return tavolimbra::normal_integrand(problem, *ndim, point);
        });
    return r;
  }
};

// A 4-variable problem with mixed limits and correlations, integrated in 3 dimensions.
struct Quadrivariate {
  int n = 4;
  std::vector<double> lower = {-1.0, -0.5, 0, -2.0}, upper = {1.5, 0, 0.75, 0.25};
  std::vector<int> kinds = {2, 1, 0, 2};
  std::vector<double> corr = {0.5, -0.25, 0.375, 0.125, 0.25, 0.625};
};

TEST(NormalDriver, RefusesDimensionsOutsideOneToTwentyWithoutReadingArrays) {
  for (int n : {0, 21, -3}) {
    Result r;
    const int maxcalls = 1000;
    const double abstol = 1e-6, reltol = 0;
    sadmvn_(&n, nullptr, nullptr, nullptr, nullptr, &maxcalls, &abstol, &reltol, &r.errest,
            &r.value, &r.status);
    EXPECT_EQ(r.value, 0.0) << n;
    EXPECT_EQ(r.errest, 1.0) << n;
    EXPECT_EQ(r.status, 2) << n;
  }
}

// No engine is needed with at most two finite variables: maxcalls = 0 is not refused.
TEST(NormalDriver, AnswersUpToTwoFiniteVariablesDirectly) {
  const Result none = sadmvn(3, {1, 2, 3}, {4, 5, 6}, {-1, -7, -2}, {0.5, 0.5, 0.5}, 0, 0, 0);
  EXPECT_EQ(none.value, 1.0);
  EXPECT_EQ(none.errest, 0.0);
  EXPECT_EQ(none.status, 0);

  struct One {
    int kind;
    double lower, upper, expected;
  };
  for (const One& c : {One{0, 0, 0.75, Phi(0.75)}, One{1, -0.25, 0, 1 - Phi(-0.25)},
                       One{2, -1.5, 0.5, Phi(0.5) - Phi(-1.5)}}) {
    const Result r =
        sadmvn(3, {9, c.lower, 9}, {9, c.upper, 9}, {-1, c.kind, -1}, {0.5, 0.25, 0.75}, 0, 0, 0);
    EXPECT_NEAR(r.value, c.expected, 1e-15) << "kind " << c.kind;
    EXPECT_EQ(r.errest, direct_error);
    EXPECT_EQ(r.status, 0);
  }

  const double pl[2] = {-0.5, 0.25}, pu[2] = {1.0, 2.0};
  const int pk[2] = {2, 1};
  const Result two =
      sadmvn(3, {-0.5, 9, 0.25}, {1.0, 9, 2.0}, {2, -1, 1}, {0.5, -0.625, 0.25}, 0, 0, 0);
  EXPECT_NEAR(two.value, tavolimbra::normal_rectangle(pl, pu, pk, -0.625), 1e-15);
  EXPECT_EQ(two.errest, direct_error);
  EXPECT_EQ(two.status, 0);
}

// Independent variables make the integrand constant: the first pass meets any tolerance
// above round-off with the product of the probabilities.
TEST(NormalDriver, IndependentVariablesGiveTheProductOfTheirProbabilities) {
  const Result r = sadmvn(4, {-1.0, 0, -0.5, 0.25}, {2.0, 0.5, 0, 1.75}, {2, 0, 1, 2},
                          {0, 0, 0, 0, 0, 0}, 100000, 1e-12, 0);
  const double expected =
      (Phi(2.0) - Phi(-1.0)) * Phi(0.5) * (1 - Phi(-0.5)) * (Phi(1.75) - Phi(0.25));
  EXPECT_NEAR(r.value, expected, 1e-15);
  EXPECT_LE(r.errest, 1e-12);
  EXPECT_EQ(r.status, 0);
}

// Correlation 1 between x1 and x2 makes one of them a degenerate variable of the integrand:
// P = P(x1 in both intervals) * P(x3 in its interval) for an independent x3. The integrand
// jumps where the degenerate variable leaves its interval, and null-rule estimates are
// optimistic at a jump: the budget is five times the tolerance (measured up to 3.8 times).
TEST(NormalDriver, PerfectlyCorrelatedVariableAmongOthers) {
  struct Case {
    double lower1, upper1;
    int kind1;
    double lower2, upper2;
    int kind2;
    double expected_pair;
  };
  const Case cases[] = {
      {-0.5, 1.5, 2, 0.25, 2.0, 2, Phi(1.5) - Phi(0.25)},
      {0, 0.75, 0, -0.25, 0, 1, Phi(0.75) - Phi(-0.25)},  // missing ends never exclude
      {-1.0, 0, 1, 0, 0.5, 0, Phi(0.5) - Phi(-1.0)},
  };
  for (const Case& c : cases) {
    for (double abstol : {1e-5, 1e-6}) {
      const Result r = sadmvn(3, {c.lower1, c.lower2, -1.0}, {c.upper1, c.upper2, 1.25},
                              {c.kind1, c.kind2, 2}, {1.0, 0.0, 0.0}, 1000000, abstol, 0);
      const double expected = c.expected_pair * (Phi(1.25) - Phi(-1.0));
      EXPECT_EQ(r.status, 0);
      EXPECT_NEAR(r.value, expected, 5 * abstol) << "errest " << r.errest;
    }
  }
}

TEST(NormalDriver, RepeatedCallsGiveIdenticalResults) {
  const Quadrivariate q;
  const Result first = sadmvn(q.n, q.lower, q.upper, q.kinds, q.corr, 5000, 1e-7, 0);
  const Result again = sadmvn(q.n, q.lower, q.upper, q.kinds, q.corr, 5000, 1e-7, 0);
  EXPECT_TRUE(same_bits(first, again));
  sadmvn(3, {0, 0, 0}, {1, 1, 1}, {1, 1, 0}, {0.9, 0.2, -0.3}, 20000, 0, 1e-9);
  EXPECT_TRUE(same_bits(first, sadmvn(q.n, q.lower, q.upper, q.kinds, q.corr, 5000, 1e-7, 0)));
  sadmvn(0, {}, {}, {}, {}, 5000, 1e-7, 0);
  EXPECT_TRUE(same_bits(first, sadmvn(q.n, q.lower, q.upper, q.kinds, q.corr, 5000, 1e-7, 0)));
  // Any negative kind means the same.
  std::vector<int> kinds = {2, -1, 0, 2}, kinds7 = {2, -7, 0, 2};
  EXPECT_TRUE(same_bits(sadmvn(q.n, q.lower, q.upper, kinds, q.corr, 5000, 1e-7, 0),
                        sadmvn(q.n, q.lower, q.upper, kinds7, q.corr, 5000, 1e-7, 0)));
}

// The engine called with the exported integrand (a function pointer on the calling thread's
// state) gives the bits of the driver's inlined integrand, pass for pass.
TEST(NormalDriver, ExportedIntegrandGivesTheBitsOfTheInlinedOne) {
  const Quadrivariate q;
  for (int maxcalls : {2000, 30000}) {
    for (double abstol : {1e-4, 1e-9}) {
      const Result inlined = sadmvn(q.n, q.lower, q.upper, q.kinds, q.corr, maxcalls, abstol, 0);
      Result exported;
      auto work = std::make_unique<double[]>(tavolimbra::driver_worklen);
      tavolimbra::run_driver(
          work.get(), q.n, maxcalls, abstol, 0.0, exported.errest, exported.value, exported.status,
          [&](int& ninf, double& plow, double& phigh) {
            return mvnnit_(&q.n, q.corr.data(), q.lower.data(), q.upper.data(), q.kinds.data(),
                           &ninf, &plow, &phigh);
          },
          &mvnfnc_);
      EXPECT_TRUE(same_bits(inlined, exported))
          << "maxcalls " << maxcalls << " abstol " << abstol << ": " << inlined.value << " "
          << exported.value << " " << inlined.errest << " " << exported.errest;
    }
  }
}

// Fewer evaluations than one rule application of the reduced dimension (21 for 2
// dimensions) are refused; exactly one application is accepted, and when the first pass
// misses the tolerance a continuation pass of at least two applications still runs.
TEST(NormalDriver, BudgetBelowOneRuleApplicationIsRefused) {
  const std::vector<double> lower = {-1, -1, -1}, upper = {1, 0.5, 2};
  const std::vector<int> kinds = {2, 2, 2};
  const std::vector<double> corr = {0.5, 0.25, -0.375};
  ASSERT_EQ(tavolimbra::rule_calls(2), 21);
  for (int maxcalls : {-5, 0, 20}) {
    const Result r = sadmvn(3, lower, upper, kinds, corr, maxcalls, 1e-3, 0);
    EXPECT_EQ(r.value, 0.0) << maxcalls;
    EXPECT_EQ(r.errest, 1.0) << maxcalls;
    EXPECT_EQ(r.status, 2) << maxcalls;
  }
  // The first pass alone, as the driver runs it with maxcalls = 21, then the whole driver.
  auto state = std::make_unique<NormalState>();
  int ninf, mincalls = 0, status;
  double plow, phigh, errest, value;
  tavolimbra::normal_init(state->problem, 3, corr.data(), lower.data(), upper.data(), kinds.data(),
                          ninf, plow, phigh);
  auto integrand = [&](const int* ndim, const double* point) {
    return tavolimbra::normal_integrand(state->problem, *ndim, point);
  };
  const int ndim = 2;
  tavolimbra::adapt(ndim, mincalls, 21, integrand, 0.0, 0.0, tavolimbra::driver_worklen,
                    state->work, errest, value, status);
  EXPECT_EQ(status, 1);
  Counted driver;
  const Result whole = driver.run(3, lower, upper, kinds, corr, 21, 0, 0);
  EXPECT_EQ(whole.status, 1);
  EXPECT_GT(driver.evaluations, mincalls) << "no continuation pass";
}

TEST(NormalDriver, ContinuationBudgetsGrowWithoutOverflow) {
  struct Case {
    int passlimit, maxcalls;
    std::int64_t totcalls;
    int rulecalls, expected;
  };
  const int big = 2147483647;
  const Case cases[] = {
      {1000, 100000, 5000, 21, 1500},         // half as much again
      {1001, 100000, 5000, 21, 1501},         // truncating
      {1000, 100000, 99000, 21, 1000},        // what is left
      {1000, 100000, 99990, 21, 42},          // at least two rule applications
      {1000, 100000, 200000, 21, 42},         // also when nothing is left
      {1500000000, big, 100, 21, big - 100},  // 3 * passlimit beyond 32 bits
      {1000000000, big, 1100000000, 1483, 1047483647},
      {big, big, 0, 1483, big},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tavolimbra::continuation_limit(c.passlimit, c.maxcalls, c.totcalls, c.rulecalls),
              c.expected)
        << c.passlimit << " " << c.maxcalls << " " << c.totcalls;
  // The whole range of maxcalls is usable.
  const Quadrivariate q;
  const Result r = sadmvn(q.n, q.lower, q.upper, q.kinds, q.corr, big, 1e-7, 0);
  const Result small = sadmvn(q.n, q.lower, q.upper, q.kinds, q.corr, 10000000, 1e-7, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_LE(r.errest, 1e-7);
  EXPECT_TRUE(same_bits(r, small)) << "a budget that is never reached changes nothing";
}

// A NaN error estimate never meets the tolerance: the engine's first pass spends its budget
// and the driver reports status 1.
TEST(NormalDriver, NanErrorEstimateNeverMeetsTheTolerance) {
  Counted driver;
  const Result r =
      driver.run(3, {nan, nan, nan}, {1, 1, 1}, {2, 2, 2}, {0.25, 0.25, 0.25}, 20000, 0, 0);
  EXPECT_TRUE(std::isnan(r.value));
  EXPECT_EQ(r.status, 1);
  // The first pass's budget: ten rule applications in 2 dimensions.
  EXPECT_GT(driver.evaluations, 21 + 4 * 2 + 1);
  EXPECT_LE(driver.evaluations, 10 * 21 + 2 * (4 * 2 + 1));
}

// In one dimension a continuation pass can make no evaluation when a full store's next
// refinement costs more than what is left of the budget; such a pass would repeat
// unchanged for ever. The driver ends instead, with status 1 and budget left over (the
// driver is run in a child process with an alarm, so that a repeating loop fails the test).
TEST(NormalDriver, OneDimensionalPassWithoutEvaluationsEndsTheCall) {
  EXPECT_EXIT(
      {
        alarm(20);
        auto work = std::make_unique<double[]>(tavolimbra::driver_worklen);
        long evaluations = 0;
        Result r;
        const int maxcalls = 300000;
        tavolimbra::run_driver(
            work.get(), 2, maxcalls, 0.0, 0.0, r.errest, r.value, r.status,
            [](int& ninf, double& plow, double& phigh) {
              ninf = 0;
              plow = 0.0;
              phigh = 1.0;
              return 0.0;
            },
            [&](const int*, const double* x) {
              ++evaluations;
              return x[0] < 1.0 / 3.0 ? 1.0 : 0.0;
            });
        std::fprintf(stderr, "status %d evaluations %ld of %d value %.17g\n", r.status, evaluations,
                     maxcalls, r.value);
        const bool ended_early = r.status == 1 && maxcalls - evaluations > 2 * 9 &&
                                 std::fabs(r.value - 1.0 / 3.0) < 1e-6;
        std::exit(ended_early ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "status 1");
}

// A NaN that enters the probability (a read limit, or the correlation of two variables with
// finite limits) is refused in both drivers; a NaN that cannot enter it changes nothing.
TEST(NormalDriver, UndefinedInputsAreRefusedAndUnreadNaNsIgnored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int n = 3, nu = 5, maxcalls = 20000;
  const double abstol = 1e-5, reltol = 0.0;
  struct Case {
    double lower[3], upper[3];
    int kinds[3];
    double corr[3];
    bool refused;
  };
  const Case cases[] = {
      {{-1, -1, -1}, {1, 1, nan}, {2, 2, 2}, {0.5, 0.25, 0.125}, true},
      {{nan, -1, -1}, {1, 1, 1}, {2, 1, 2}, {0.5, 0.25, 0.125}, true},
      {{-1, -1, -1}, {1, 1, 1}, {2, 2, 2}, {0.5, nan, 0.125}, true},
      // Unread: an upper limit of kind 1, a lower one of kind 0, a correlation with an
      // unbounded variable.
      {{-1, nan, -1}, {nan, 1, 1}, {1, 0, 2}, {0.5, 0.25, 0.125}, false},
      {{-1, -1, -1}, {1, 1, 1}, {2, -1, 2}, {nan, 0.25, nan}, false},
  };
  for (const auto& c : cases) {
    for (bool t : {false, true}) {
      double errest = -1, value = -1;
      int status = -1;
      if (t)
        sadmvt_(&n, &nu, c.lower, c.upper, c.kinds, c.corr, &maxcalls, &abstol, &reltol, &errest,
                &value, &status);
      else
        sadmvn_(&n, c.lower, c.upper, c.kinds, c.corr, &maxcalls, &abstol, &reltol, &errest, &value,
                &status);
      if (c.refused) {
        EXPECT_EQ(status, 2) << t;
        EXPECT_EQ(value, 0.0);
        EXPECT_EQ(errest, 1.0);
      } else {
        EXPECT_EQ(status, 0) << t;
        EXPECT_TRUE(value > 0.0 && value < 1.0) << value;
        EXPECT_LE(errest, abstol);
      }
    }
  }
}

}  // namespace
