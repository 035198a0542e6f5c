// The drivers' interruption hook: it is called between passes and every few thousand
// evaluations within a pass, it never changes a result, and when it throws the call stops,
// the state is left as a fresh call finds it, and the next call gives its usual bits.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

#include "multivariate/driver.hpp"
#include "multivariate/normal_probability.hpp"
#include "multivariate/problem.hpp"
#include "multivariate/t_probability.hpp"

namespace {

enum class Family { normal, student_t };
using tavolimbra::TState;

struct Answer {
  double value = -1.0, errest = -1.0;
  int status = -1;
  bool operator==(const Answer& o) const {
    return std::memcmp(&value, &o.value, sizeof value) == 0 &&
           std::memcmp(&errest, &o.errest, sizeof errest) == 0 && status == o.status;
  }
};

struct Stop : std::runtime_error {
  Stop() : std::runtime_error("stop") {}
};

// Five correlated variables with mixed limits and a tolerance that takes several passes and
// more evaluations than one interruption interval.
struct Case {
  const char* name;
  Family family;
  int nu;
  int maxcalls;
  double abstol;
};
constexpr Case cases[] = {
    {"normal", Family::normal, 0, 40000, 1e-7},
    {"t, 4 degrees of freedom", Family::student_t, 4, 40000, 1e-6},
    {"t below one degree of freedom", Family::student_t, 0, 40000, 1e-7},
};
const int n = 5;
const double lower[n] = {-1.0, -0.5, 0.0, -2.0, -1.5};
const double upper[n] = {1.5, 0.0, 0.75, 0.25, 1.0};
const int kinds[n] = {2, 1, 0, 2, 2};
const double corr[10] = {0.5, -0.25, 0.375, 0.125, 0.25, 0.625, 0.3, 0.2, -0.1, 0.4};

auto identity = [](auto&& integrand) -> auto&& { return integrand; };

// One call on `state` with `interrupt` as the hook, counting evaluations.
template <class Interrupt>
Answer run(const Case& c, TState& state, long& evaluations, Interrupt&& interrupt) {
  Answer a;
  auto counting = [&evaluations](auto&& integrand) {
    return [&evaluations, &integrand](const int* ndim, const double* point) {
      ++evaluations;
      return integrand(ndim, point);
    };
  };
  if (c.family == Family::normal)
    tavolimbra::normal_probability_wrapped(state.normal, n, lower, upper, kinds, corr, c.maxcalls,
                                           c.abstol, 0.0, a.errest, a.value, a.status, counting,
                                           interrupt);
  else
    tavolimbra::t_probability_wrapped(state, n, c.nu, lower, upper, kinds, corr, c.maxcalls,
                                      c.abstol, 0.0, a.errest, a.value, a.status, counting,
                                      interrupt);
  return a;
}

bool work_is_zero(const TState& state) {
  for (double w : state.work)
    if (w != 0.0) return false;
  for (double w : state.normal.work)
    if (w != 0.0) return false;
  return true;
}

TEST(Interruption, ObservingHookLeavesEveryBitAndIsCalledBetweenPassesAndWithinThem) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = std::make_unique<TState>();
    long plain_evaluations = 0;
    const Answer plain = run(c, *fresh, plain_evaluations, tavolimbra::NoInterruption{});
    ASSERT_GT(plain_evaluations, 2 * tavolimbra::interruption_interval);

    auto state = std::make_unique<TState>();
    long evaluations = 0;
    long calls = 0;
    const Answer observed = run(c, *state, evaluations, [&calls] { ++calls; });
    EXPECT_TRUE(observed == plain);
    EXPECT_EQ(evaluations, plain_evaluations);
    // At least one call per interval of evaluations, and at least one between passes.
    EXPECT_GE(calls, evaluations / tavolimbra::interruption_interval + 1);
    EXPECT_TRUE(work_is_zero(*state));
  }
}

TEST(Interruption, ThrowingHookStopsTheCallAndTheNextCallHasItsUsualBits) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = std::make_unique<TState>();
    long plain_evaluations = 0;
    std::vector<long> seen;  // evaluations made when the hook is called
    const Answer plain =
        run(c, *fresh, plain_evaluations, [&] { seen.push_back(plain_evaluations); });
    // Stop at the first call (between the first two passes) and at the first call inside a
    // pass (made before the evaluation that completes an interval).
    int inside = 0;
    while (inside < static_cast<int>(seen.size()) &&
           (seen[inside] + 1) % tavolimbra::interruption_interval != 0)
      ++inside;
    ASSERT_LT(inside, static_cast<int>(seen.size()));
    for (const int stop_at : {1, inside + 1}) {
      SCOPED_TRACE(stop_at);
      auto state = std::make_unique<TState>();
      long evaluations = 0;
      int calls = 0;
      Answer interrupted;
      EXPECT_THROW(interrupted = run(c, *state, evaluations,
                                     [&] {
                                       if (++calls == stop_at) throw Stop();
                                     }),
                   Stop);
      EXPECT_EQ(evaluations, seen[stop_at - 1]);
      EXPECT_TRUE(work_is_zero(*state));
      long again_evaluations = 0;
      EXPECT_TRUE(run(c, *state, again_evaluations, tavolimbra::NoInterruption{}) == plain);
      EXPECT_EQ(again_evaluations, plain_evaluations);
    }
  }
}

}  // namespace
