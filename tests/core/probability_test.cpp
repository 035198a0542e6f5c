// probability(): direct answers against closed forms, the adaptive method against the
// classic drivers bit for bit, workspaces that keep no trace of earlier problems, and
// interruption.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "core/internal.hpp"
#include "tavolimbra/tavolimbra.h"
#include "tavolimbra/tavolimbra.hpp"

namespace {

using tavolimbra::inf;
using tavolimbra::Method;
using tavolimbra::Options;
using tavolimbra::Problem;
using tavolimbra::Result;
using tavolimbra::Status;
using V = std::vector<double>;

// Compares the stored bytes, which is stricter than ==: 0.0 and -0.0 differ here, and a NaN
// matches a NaN with the same payload. The tests that use it ask for identical arithmetic, not for
// closeness.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// P(X <= 0) for three standardised variables (Sheppard's formula in three dimensions).
double orthant3(double r12, double r13, double r23) {
  // One eighth is the orthant of three independent variables and each correlation shifts it. For
  // .5, .3 and -.2 the arcsines are 0.5236, 0.3047 and -0.2014, so the result is 0.125 + 0.6269 /
  // 12.566 = 0.1749.
  return 0.125 + (std::asin(r12) + std::asin(r13) + std::asin(r23)) / (4 * std::numbers::pi);
}

// The same orthant is asked for twice, first in standard units and then scaled and shifted, so the
// second call checks the standardisation against the same closed form.
TEST(Probability, TrivariateOrthantMatchesTheClosedForm) {
  const V lower{-inf, -inf, -inf}, upper{0, 0, 0};
  // Row by row, r12 = .5, r13 = .3 and r23 = -.2, the order in which orthant3 takes them.
  const V cov{1, .5, .3, .5, 1, -.2, .3, -.2, 1};
  Options o;
  o.abs_tol = 1e-8;
  const Result r = tavolimbra::probability(Problem::normal(lower, upper, cov), o);
  EXPECT_EQ(r.method, Method::direct);  // the integral of bivariate probabilities
  EXPECT_EQ(r.status, Status::converged);
  // Method::direct covers two kinds of answer. This one integrates numerically and so counts
  // evaluations, while the closed-form cases of the next test must report 0.
  EXPECT_GT(r.evaluations, 0);
  EXPECT_LE(r.error, 1e-8);
  EXPECT_NEAR(r.value, orthant3(.5, .3, -.2), 1e-8);

  // The same orthant of a scaled and shifted variable: X = mean + D Z.
  const V mean{1, -2, 0.5}, d{2, 0.5, 3};
  V cov2(9), upper2(3);
  for (int i = 0; i < 3; ++i) {
    // The upper limit is the mean, so (upper - mean) / d is 0 in each coordinate and the lower
    // limits stay at -inf: the orthant is unchanged.
    upper2[i] = mean[i];
    // The covariance is D R D. For the first two variables this gives 2 * 0.5 * .5 = 0.5, and for
    // the first and third 2 * 3 * .3 = 1.8.
    for (int j = 0; j < 3; ++j) cov2[i * 3 + j] = d[i] * d[j] * cov[i * 3 + j];
  }
  const Result s = tavolimbra::probability(Problem::normal(lower, upper2, cov2, mean), o);
  EXPECT_NEAR(s.value, orthant3(.5, .3, -.2), 1e-8);
}

// One row of the table below. A tolerance of 0.0 asks for the exact value, and a value of 0.0 also
// asks for a reported error of exactly 0.
struct Direct {
  const char* what;
  Problem problem;
  double value;
  double tolerance;
};

// Runs with default options, so the automatic choice itself must find the closed form. The rows
// cover empty intervals, unbounded variables that drop out, standardisation such as (5 - 3) /
// sqrt(4) = 1, and a variable of zero variance, which is a constant that lies either inside its
// interval (factor 1) or outside it (probability 0).
TEST(Probability, DirectAnswersNeedNoIntegration) {
  const double phi1 = 0.8413447460685429;  // Phi(1), mpmath
  const double t3_1 = 0.8044988905221148;  // T_3(1), mpmath
  const V corr2{1, .5, .5, 1};
  const std::vector<Direct> cases = {
      {"empty: reversed", Problem::normal(V{0, 1}, V{1, -1}, corr2), 0.0, 0.0},
      {"empty: equal limits", Problem::student_t(V{0, 2}, V{1, 2}, V{}, 3), 0.0, 0.0},
      {"empty: equal infinities", Problem::normal(V{inf}, V{inf}, V{}), 0.0, 0.0},
      {"no finite limit", Problem::normal(V{-inf, -inf, -inf}, V{inf, inf, inf}, V{}), 1.0, 0.0},
      {"one variable", Problem::normal(V{-inf}, V{1}, V{}), phi1, 1e-16},
      {"upper tail", Problem::normal(V{-1}, V{inf}, V{}), phi1, 1e-16},
      {"deep tail", Problem::normal(V{30}, V{inf}, V{}), 4.906713927148187e-198, 1e-211},
      {"scaled and shifted", Problem::normal(V{-inf}, V{5}, V{4}, V{3}), phi1, 1e-16},
      {"t, real nu", Problem::student_t(V{-inf}, V{1}, V{}, 3.0), t3_1, 1e-15},
      {"one variable among unbounded", Problem::normal(V{-inf, -inf}, V{inf, 1}, corr2), phi1,
       1e-16},
      {"bivariate orthant", Problem::normal(V{-inf, -inf}, V{0, 0}, corr2),
       0.25 + std::asin(0.5) / (2 * std::numbers::pi), 1e-15},
      // The t orthant has the same closed form as the normal one.
      {"bivariate t orthant", Problem::student_t(V{0, 0}, V{inf, inf}, corr2, 4),
       0.25 + std::asin(0.5) / (2 * std::numbers::pi), 1e-15},
      {"bivariate t orthant, real nu", Problem::student_t(V{-inf, -inf}, V{0, 0}, corr2, 2.5),
       0.25 + std::asin(0.5) / (2 * std::numbers::pi), 1e-15},
      {"constant inside", Problem::normal(V{-inf, 0}, V{1, 2}, V{1, 0, 0, 0}, V{0, 1}), phi1,
       1e-16},
      {"constant outside", Problem::normal(V{-inf, 0}, V{1, 2}, V{1, 0, 0, 0}, V{0, 3}), 0.0, 0.0},
  };
  for (const auto& c : cases) {
    const Result r = tavolimbra::probability(c.problem);
    EXPECT_EQ(r.method, Method::direct) << c.what;
    EXPECT_EQ(r.status, Status::converged) << c.what;
    EXPECT_EQ(r.evaluations, 0) << c.what;
    // The tolerance is absolute, so each row carries its own. The deep tail of 4.9e-198 is held to
    // 1e-211, about 2e-14 of its size; a tolerance of 1e-16 would accept 0 there.
    EXPECT_NEAR(r.value, c.value, c.tolerance) << c.what;
    // The reported error must cover the real miss. This is a separate demand from the tolerance
    // above: a close value with too small an error still fails.
    EXPECT_GE(r.error, std::fabs(r.value - c.value)) << c.what;
    if (c.value == 0.0) {
      EXPECT_EQ(r.value, 0.0) << c.what;
      EXPECT_EQ(r.error, 0.0) << c.what;
    }
  }
}

// One reversed interval, [2, -2], empties the whole box. The answer is then exact before a driver
// is chosen, so the result names direct even when adaptive was asked for, and direct accepts three
// variables that it would refuse if they needed integration.
TEST(Probability, EmptyIntervalsAreZeroForEveryMethod) {
  const Problem p = Problem::normal(V{-1, 2, -1}, V{1, -2, 1}, V{});
  for (Method m : {Method::automatic, Method::adaptive, Method::direct}) {
    Options o;
    o.method = m;
    const Result r = tavolimbra::probability(p, o);
    EXPECT_EQ(r.value, 0.0);
    EXPECT_EQ(r.error, 0.0);
    EXPECT_EQ(r.status, Status::converged);
    EXPECT_EQ(r.method, Method::direct);
  }
  // An interval that standardisation shrinks to no width.
  const Result r = tavolimbra::probability(
      Problem::normal(V{1e308, -1, -1}, V{1.0000000000000002e308, 1, 1}, V{}, V{-1e308, 0, 0}));
  // The limits as given are in order. Subtracting the mean of -1e308 takes both to about 2e308,
  // beyond the largest double (about 1.8e308), so both become inf and nothing lies between them.
  EXPECT_EQ(r.value, 0.0);
}

// A problem in the classic drivers' arguments: correlation matrix, limits and kinds.
struct Classic {
  int nu;  // 0: normal
  V lower, upper;
  // Which limits are finite: 2 for both, 1 for the lower only, 0 for the upper only. The infinite
  // entries in lower and upper must agree with it, because Problem takes no kinds and sees just
  // the limits.
  std::vector<int> kinds;
  V corr;  // packed strictly lower triangle
  int maxcalls;
  double abstol, reltol;
};

// Expands the packed triangle, stored as r21, r31, r32, r41 and so on, into a symmetric row-major
// matrix with unit diagonal. Entry (i, j) with j < i sits at i(i-1)/2 + j, so for i = 2, j = 1 it
// is element 2, the third one.
V full_matrix(const V& packed, int n) {
  V c(n * n, 0.0);
  for (int i = 0; i < n; ++i) {
    c[i * n + i] = 1.0;
    for (int j = 0; j < i; ++j) c[i * n + j] = c[j * n + i] = packed[i * (i - 1) / 2 + j];
  }
  return c;
}

// Each case goes through three routes: the classic C entry points, probability() with the adaptive
// method, and the prepared typed entry. All three must agree in value, error and status, so a
// change in the order of floating-point operations on one route fails here even if it is harmless
// numerically.
TEST(Probability, AdaptiveGivesTheClassicDriversBits) {
  const std::vector<Classic> cases = {
      {0, {-1, -2, -inf}, {1, inf, 0.5}, {2, 1, 0}, {.5, .3, .2}, 100000, 1e-6, 0},
      {0,
       {-inf, -inf, -inf, -inf, -inf},
       {0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0},
       {.5, .5, .5, .5, .5, .5, .5, .5, .5, .5},
       200000,
       1e-7,
       0},
      {0, {-1, -1, -1, -1}, {1, 1, 1, 1}, {2, 2, 2, 2}, {.5, .1, .3, .2, .4, .6}, 2000, 1e-9, 0},
      {5, {-1, -inf, 0.5}, {1, 1.5, inf}, {2, 0, 1}, {.5, .5, .5}, 50000, 1e-5, 1e-3},
      {1, {-2, -2, -2, -2}, {2, 2, 2, 2}, {2, 2, 2, 2}, {.2, .2, .2, .2, .2, .2}, 30000, 1e-6, 0},
      {0, {-1}, {2}, {2}, {}, 1000, 1e-6, 0},
  };
  // Records that some case ended with status 1. Without it the table could drift to cases that all
  // converge, and the exhausted-budget path would no longer be compared.
  bool seen_budget = false;
  // Shared by all cases, so sizes and families follow one another in the same storage.
  tavolimbra::Workspace workspace;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Classic& c = cases[k];
    const int n = static_cast<int>(c.lower.size());
    double errest = 0, value = 0;
    // Starts at a value that is neither 0 nor the 1 counted below, so a status the driver did not
    // write cannot pass for a real one.
    int status = -1;
    // 0 can stand for the normal because it is not a valid number of degrees of freedom; Problem
    // refuses it.
    if (c.nu == 0)
      sadmvn_(&n, c.lower.data(), c.upper.data(), c.kinds.data(), c.corr.data(), &c.maxcalls,
              &c.abstol, &c.reltol, &errest, &value, &status);
    else
      sadmvt_(&n, &c.nu, c.lower.data(), c.upper.data(), c.kinds.data(), c.corr.data(), &c.maxcalls,
              &c.abstol, &c.reltol, &errest, &value, &status);
    const V cov = full_matrix(c.corr, n);
    const Problem p = c.nu == 0 ? Problem::normal(c.lower, c.upper, cov)
                                : Problem::student_t(c.lower, c.upper, cov, c.nu);
    Options o;
    o.method = Method::adaptive;
    o.abs_tol = c.abstol;
    o.rel_tol = c.reltol;
    o.max_evaluations = c.maxcalls;
    const Result r = tavolimbra::probability(p, o, workspace);
    EXPECT_TRUE(same_bits(r.value, value)) << "case " << k << ": " << r.value << " " << value;
    EXPECT_TRUE(same_bits(r.error, errest)) << "case " << k;
    // The cast ties the numbers of the Status enumerators to the drivers' integer codes, so
    // reordering the enum breaks this line.
    EXPECT_EQ(static_cast<int>(r.status), status) << "case " << k;
    EXPECT_EQ(r.method, Method::adaptive);
    EXPECT_LE(r.evaluations, c.maxcalls);
    // One variable needs no integration, as its probability is a difference of two distribution
    // values, so no evaluations are demanded there.
    if (n > 1) {
      EXPECT_GT(r.evaluations, 0) << "case " << k;
    }
    seen_budget = seen_budget || status == 1;
    // The typed entry, prepared once and run twice: the same bits, the status as an enum.
    auto& state = workspace.state();
    // Prepared in the state that probability() has just used, so leftovers of that call would show
    // in the bits.
    const auto prepared = tavolimbra::core::prepare_adaptive(p, state);
    for (int run = 0; run < 2; ++run) {
      // Both runs read the same prepared problem. The second would differ if integrating altered
      // it or if the first run left something in the state.
      const auto a =
          tavolimbra::core::integrate_adaptive(prepared, c.maxcalls, c.abstol, c.reltol, {}, state);
      EXPECT_TRUE(same_bits(a.value, value)) << "case " << k << ", run " << run;
      EXPECT_TRUE(same_bits(a.error, errest)) << "case " << k << ", run " << run;
      EXPECT_EQ(static_cast<int>(a.status), status) << "case " << k << ", run " << run;
      EXPECT_EQ(a.evaluations, r.evaluations) << "case " << k << ", run " << run;
    }
  }
  EXPECT_TRUE(seen_budget) << "no case ran out of budget";
  // A budget below one application of the rule is a status of the typed entry, with the
  // least budget, and nothing is computed.
  const Problem three = Problem::normal(V{-1, -1, -1}, V{1, 1, 1}, V{});
  auto& state = workspace.state();
  const auto small = tavolimbra::core::integrate_adaptive(
      tavolimbra::core::prepare_adaptive(three, state), 5, 1e-6, 0, {}, state);
  EXPECT_EQ(small.status, tavolimbra::core::AdaptiveStatus::budget_below_one_rule);
  // The same budget of 5 given to the public probability() is an InvalidArgument that quotes these
  // 21 evaluations; the typed entry returns the number instead of throwing.
  EXPECT_EQ(small.least_budget, 21);
  EXPECT_EQ(small.evaluations, 0);
}

TEST(Probability, BudgetAboveTheDriversRangeIsCappedNotRefused) {
  const Problem p = Problem::normal(V{-1, -1, -1}, V{1, 1, 1}, V{1, .5, .5, .5, 1, .5, .5, .5, 1});
  Options capped;
  // 2^40 is about 1.1e12, far above INT_MAX (2147483647). The shift starts from a 64-bit one
  // because shifting an int that far is undefined.
  capped.max_evaluations = std::int64_t{1} << 40;
  Options largest;
  largest.max_evaluations = INT_MAX;
  const Result a = tavolimbra::probability(p, capped);
  const Result b = tavolimbra::probability(p, largest);
  EXPECT_TRUE(same_bits(a.value, b.value));
  EXPECT_EQ(a.evaluations, b.evaluations);
}

// Fresh results come from the overload without a workspace and serve as the reference for every
// reuse below.
TEST(Workspace, ReuseLeavesNoTrace) {
  // Each problem through one workspace, after others of other sizes and families, gives the
  // bits of a fresh workspace.
  const V c3{1, .5, .5, .5, 1, .5, .5, .5, 1};
  const V c4{1, .3, .2, .1, .3, 1, .3, .2, .2, .3, 1, .3, .1, .2, .3, 1};
  const std::vector<Problem> problems = {
      Problem::normal(V{-1, -1, -1}, V{1, 2, 3}, c3),
      Problem::student_t(V{-1, -inf, 0, -2}, V{1, 1, inf, 2}, c4, 3),
      Problem::normal(V{-2, -1, -1, -3}, V{1, 1, inf, 2}, c4),
      Problem::student_t(V{-1, -1, -1}, V{1, 1, 1}, c3, 7),
  };
  Options o;
  o.abs_tol = 1e-5;
  std::vector<Result> fresh;
  for (const auto& p : problems) fresh.push_back(tavolimbra::probability(p, o));
  tavolimbra::Workspace w;
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t k = 0; k < problems.size(); ++k) {
      // Forward on the first pass and backward on the second, so that neighbours change: problem 1
      // runs after problem 0 and then after problem 2, and problem 3 runs twice in a row.
      const std::size_t i = pass == 0 ? k : problems.size() - 1 - k;
      const Result r = tavolimbra::probability(problems[i], o, w);
      EXPECT_TRUE(same_bits(r.value, fresh[i].value)) << i;
      EXPECT_TRUE(same_bits(r.error, fresh[i].error)) << i;
      EXPECT_EQ(r.evaluations, fresh[i].evaluations) << i;
    }
  // A moved-from workspace is usable again.
  tavolimbra::Workspace moved = std::move(w);
  // Here w has been moved from and must set itself up again, while moved, below, carries on with
  // what it took over.
  EXPECT_TRUE(same_bits(tavolimbra::probability(problems[0], o, w).value, fresh[0].value));
  EXPECT_TRUE(same_bits(tavolimbra::probability(problems[0], o, moved).value, fresh[0].value));
}

// Three things are checked: a stop at the first poll, a stop in the middle of a long integration
// with the workspace reused afterwards, and a check that lets the call finish.
TEST(Interrupt, AnInterruptCheckThatSaysStopEndsTheCall) {
  const Problem p = Problem::normal(V{-1, -1, -1}, V{1, 1, 1}, V{1, .5, .5, .5, 1, .5, .5, .5, 1});
  int calls = 0;
  Options o;
  o.interrupt = [&calls] {
    ++calls;
    return true;
  };
  EXPECT_THROW(tavolimbra::probability(p, o), tavolimbra::Interrupted);
  // A lower bound, because this part does not fix how often the check is polled before the
  // exception gets out.
  EXPECT_GE(calls, 1);
  // Polled within the driver too: a check that says stop at its fifth call ends a long
  // integration, and the workspace gives its usual bits afterwards.
  const V c5{1,  .5, .5, .5, .5, .5, 1,  .5, .5, .5, .5, .5, 1,
             .5, .5, .5, .5, .5, 1,  .5, .5, .5, .5, .5, 1};
  const Problem hard = Problem::normal(V(5, -1.0), V(5, 1.5), c5);
  Options tight;
  tight.abs_tol = 1e-12;
  tight.max_evaluations = 2'000'000;
  // The driver, not the one-factor integral that the automatic choice would take.
  tight.method = tavolimbra::Method::lattice;
  const Result uninterrupted = tavolimbra::probability(hard, tight);
  // An assertion that ends the test: the run must exceed 20480 evaluations, so that the stop at
  // the fifth poll falls inside the integration and not after its end.
  ASSERT_GT(uninterrupted.evaluations, 5 * 4096);
  tavolimbra::Workspace w;
  // The first part left calls above 0. Without the reset the count would still end at 5, but after
  // fewer polls than the test means to allow.
  calls = 0;
  Options stop_later = tight;
  stop_later.interrupt = [&calls] { return ++calls >= 5; };
  EXPECT_THROW(tavolimbra::probability(hard, stop_later, w), tavolimbra::Interrupted);
  // Exactly 5: once told to stop, the driver must not poll again.
  EXPECT_EQ(calls, 5);
  // The exception left w in the middle of an integration. The next call must start over from the
  // problem and not pick up partial sums.
  EXPECT_TRUE(same_bits(tavolimbra::probability(hard, tight, w).value, uninterrupted.value));

  // A check that never says stop changes nothing.
  Options keep_going;
  keep_going.interrupt = [] { return false; };
  EXPECT_TRUE(
      same_bits(tavolimbra::probability(p, keep_going).value, tavolimbra::probability(p).value));
}

}  // namespace
