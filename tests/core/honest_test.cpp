// Answers that claim no more than they reach: a converged answer is within its error of the
// true value, every value is in [0, 1], and a tolerance that is not met is reported as not
// met. One table per fault, each row a reproducer with its reference (closed forms, mpmath).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "support/reference.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace {

using tavolimbra::inf;
using tavolimbra::LogResult;
using tavolimbra::Method;
using tavolimbra::Options;
using tavolimbra::Problem;
using tavolimbra::Result;
using tavolimbra::Status;
using V = std::vector<double>;

V equicorrelation(std::size_t n, double rho) {
  V c(n * n, rho);
  for (std::size_t i = 0; i < n; ++i) c[i * n + i] = 1.0;
  return c;
}

Options tolerances(double abs_tol, double rel_tol, Method method = Method::automatic) {
  Options o;
  o.abs_tol = abs_tol;
  o.rel_tol = rel_tol;
  o.method = method;
  return o;
}

struct Case {
  const char* what;
  Problem problem;
  Options options;
  double truth;
};

// The reported error covers the true one, and a converged answer meets its tolerance.
void expect_honest(const Case& c) {
  const Result r = tavolimbra::probability(c.problem, c.options);
  SCOPED_TRACE(c.what);
  EXPECT_GE(r.value, 0.0);
  EXPECT_LE(r.value, 1.0);
  EXPECT_LE(std::fabs(r.value - c.truth), r.error)
      << "value " << r.value << " error " << r.error << " truth " << c.truth;
  if (r.status == Status::converged) {
    EXPECT_LE(std::fabs(r.value - c.truth),
              std::max(c.options.abs_tol, c.options.rel_tol * c.truth));
  }
}

// A singular matrix (X2 = -X1) and near-singular ones, chosen automatically: P(X1 <= b1,
// -X1 <= b2, X3 <= b3) = P(-b2 <= X1 <= b1, X3 <= b3), a bivariate probability (mpmath).
TEST(HonestAutomatic, SingularMatricesAreWithinTheirError) {
  const double r = 0.783;
  const V cov{1, -1, r, -1, 1, -r, r, -r, 1};
  const std::vector<Case> cases = {
      {"X2 = -X1", Problem::normal(V{-inf, -inf, -inf}, V{1.679, 1.482, 1.461}, cov),
       tolerances(1e-6, 0), 0.84003032413666199487},
      {"X2 = -X1, tolerance 1e-9",
       Problem::normal(V{-inf, -inf, -inf}, V{1.679, 1.482, 1.461}, cov), tolerances(1e-9, 0),
       0.84003032413666199487},
      // Rank 1: every variable is X1, so P = Phi(-1).
      {"all ones", Problem::normal(V{-inf, -inf, -inf}, V{-1, 0, 1}, V(9, 1.0)),
       tolerances(1e-8, 0), 0.15865525393145705142},
      {"all ones, four variables",
       Problem::normal(V{-inf, -inf, -inf, -inf}, V{-1, 0, 1, 2}, V(16, 1.0)), tolerances(1e-4, 0),
       0.15865525393145705142},
  };
  for (const Case& c : cases) expect_honest(c);
}

// Orthants of three and four variables, in the centre and the far tails, where the adaptive
// driver's error fell short: the closed form of the trivariate orthant, and mpmath's
// one-dimensional integral for equicorrelated ones.
TEST(HonestAutomatic, OrthantsAndTailsAreWithinTheirError) {
  const V c3{1, .5, .3, .5, 1, -.2, .3, -.2, 1};
  const double sheppard =
      0.125 + (std::asin(.5) + std::asin(.3) + std::asin(-.2)) / (4 * std::numbers::pi);
  const std::vector<Case> cases = {
      {"trivariate orthant", Problem::normal(V{-inf, -inf, -inf}, V{0, 0, 0}, c3),
       tolerances(1e-10, 0), sheppard},
      {"four variables at -8, rel_tol 1e-6",
       Problem::normal(V(4, -inf), V(4, -8.0), equicorrelation(4, 0.5)), tolerances(0, 1e-6),
       1.84199723838137749825e-26},
      {"four variables at -8, rel_tol 1e-2",
       Problem::normal(V(4, -inf), V(4, -8.0), equicorrelation(4, 0.5)), tolerances(0, 1e-2),
       1.84199723838137749825e-26},
      {"three variables at -8, rel_tol 1e-6",
       Problem::normal(V(3, -inf), V(3, -8.0), equicorrelation(3, 0.5)), tolerances(0, 1e-6),
       1.70393912790032615046e-24},
  };
  for (const Case& c : cases) expect_honest(c);
}

// Narrow intervals of one variable with a relative tolerance: the density times the width.
TEST(HonestDirect, NarrowIntervalsHaveRelativeAccuracy) {
  const double phi0 = 0.39894228040143267794;  // 1/sqrt(2 pi)
  const double top = 10 + 1e-9;                // 10 + its own width, exactly
  const std::vector<Case> cases = {
      {"width 1e-12", Problem::normal(V{0}, V{1e-12}, V{}), tolerances(0, 1e-6), phi0 * 1e-12},
      {"width 1e-17", Problem::normal(V{0}, V{1e-17}, V{}), tolerances(0, 1e-6), phi0 * 1e-17},
      // phi(m) w (1 + (m^2 - 1) w^2 / 24) with w the double width and m = 10 + w/2:
      // phi(10) w exp(-5 w - w^2 / 8), the Taylor term below 1e-16.
      {"width 1e-9 at 10", Problem::normal(V{10}, V{top}, V{}), tolerances(0, 1e-6),
       7.6945986267064193463e-23 * (top - 10) * std::exp(-5 * (top - 10))},
      // t with nu = 3 at 0: f(0) = 2 / (pi sqrt(3)).
      {"t width 1e-12", Problem::student_t(V{0}, V{1e-12}, V{}, 3), tolerances(0, 1e-6),
       2 / (std::numbers::pi * std::sqrt(3.0)) * 1e-12},
  };
  for (const Case& c : cases) {
    expect_honest(c);
    EXPECT_EQ(tavolimbra::probability(c.problem, c.options).status, Status::converged) << c.what;
  }
}

// A tolerance of 0 is met only by an exact answer; exact answers stay converged.
TEST(HonestDirect, ZeroToleranceIsMetOnlyByExactAnswers) {
  const Options zero = tolerances(0, 0);
  const Result interval = tavolimbra::probability(Problem::normal(V{-1}, V{1}, V{}), zero);
  EXPECT_EQ(interval.status, Status::budget_exhausted);
  EXPECT_GT(interval.error, 0.0);
  EXPECT_NEAR(interval.value, 0.68268949213708589717, interval.error);
  const Result bivariate = tavolimbra::probability(Problem::normal(V{-1, -1}, V{1, 1}, V{}), zero);
  EXPECT_EQ(bivariate.status, Status::budget_exhausted);
  for (const Problem& p : {Problem::normal(V{1, 0}, V{0, 1}, V{}),
                           Problem::normal(V{-inf, -inf}, V{inf, inf}, V{1, .5, .5, 1})}) {
    const Result r = tavolimbra::probability(p, zero);
    EXPECT_EQ(r.status, Status::converged);
    EXPECT_EQ(r.error, 0.0);
  }
}

// Student t with a tiny nu, limits far out and no finite limit: values in [0, 1] with an
// error that covers the true value. As nu goes to 0 the orthant tends to P(Z <= 0) = 1/4 for
// equicorrelation 1/2 (its distance from it is O(nu)).
TEST(HonestLattice, StudentValuesStayInTheUnitInterval) {
  const V c3 = equicorrelation(3, 0.5);
  const std::vector<Case> cases = {
      {"nu 1e-40", Problem::student_t(V(3, -inf), V(3, 0.0), c3, 1e-40),
       tolerances(1e-3, 0, Method::lattice), 0.25},
      {"nu 1e-40, abs_tol inf", Problem::student_t(V(3, -inf), V(3, 0.0), c3, 1e-40),
       tolerances(inf, 0, Method::lattice), 0.25},
      {"nu 1e-150", Problem::student_t(V(3, -inf), V(3, 0.0), c3, 1e-150),
       tolerances(1e-3, 0, Method::lattice), 0.25},
      // Beyond trigamma's range.
      {"nu 1e-200, automatic", Problem::student_t(V(3, -inf), V(3, 0.0), c3, 1e-200),
       tolerances(1e-3, 0), 0.25},
      // P(|T| <= 1e6) for nu = 7 is 1 - 2.6e-40 per variable.
      {"nu 7, limits 1e6", Problem::student_t(V{-1e6, -1e6}, V{1e6, 1e6}, V{}, 7),
       tolerances(0.01, 0, Method::lattice), 1.0},
      {"no finite limit", Problem::student_t(V(3, -inf), V(3, inf), c3, 30),
       tolerances(1e-6, 0, Method::lattice), 1.0},
  };
  for (const Case& c : cases) expect_honest(c);
  const Result all = tavolimbra::probability(cases.back().problem, cases.back().options);
  EXPECT_EQ(all.value, 1.0);
  EXPECT_EQ(all.method, Method::direct);
}

// log P where the plain estimate is 0: a positive P that underflows is flagged, and an
// estimate that cannot resolve P is not called converged.
TEST(HonestLog, UnderflowAndUnresolvedZerosAreFlagged) {
  Options o = tolerances(1e-3, 0);
  const LogResult far = tavolimbra::log_probability(
      Problem::normal(V(3, -inf), V(3, -1e200), equicorrelation(3, 0.5)), o);
  EXPECT_EQ(far.value, 0.0);
  EXPECT_TRUE(far.underflow);
  // Rank 1 in the tail (true log P = log Phi(-40) = -804.6).
  const LogResult rank1 =
      tavolimbra::log_probability(Problem::normal(V(3, -inf), V(3, -40.0), V(9, 1.0)), o);
  EXPECT_TRUE(rank1.underflow);
  if (rank1.status == Status::converged) {
    EXPECT_NEAR(rank1.log_value, -804.6084420137538, 1e-3);
  } else {
    EXPECT_EQ(rank1.status, Status::budget_exhausted);
  }
}

}  // namespace

namespace {

// Far t tails (mpmath, two-dimensional integrals over the chi scale and the common factor):
// the chi-scale transform carries the tail mass.
TEST(HonestLattice, FarStudentTailsAreWithinTheirError) {
  const V c3 = equicorrelation(3, 0.5);
  const std::vector<Case> cases = {
      {"nu 30 at -20", Problem::student_t(V(3, -inf), V(3, -20.0), c3, 30), tolerances(0, 1e-3),
       8.9693284408154416778e-23},
      {"nu 4 at -1e5", Problem::student_t(V(3, -inf), V(3, -1e5), c3, 4), tolerances(0, 1e-3),
       3.5139813584304465487e-21},
  };
  for (const Case& c : cases) {
    expect_honest(c);
    // Reached, not only bounded: a factor integral that cannot close its tail bound leaves
    // the answer to the lattice driver. The log is finite where P is.
    EXPECT_EQ(tavolimbra::probability(c.problem, c.options).status, Status::converged) << c.what;
    const LogResult l = tavolimbra::log_probability(c.problem, c.options);
    EXPECT_EQ(l.status, Status::converged) << c.what;
    EXPECT_NEAR(l.log_value, std::log(c.truth), 1e-2) << c.what;
  }
}

// Held-out problems (tests/reference/held_out.py: three-variable orthants, one-factor
// rectangles, singular matrices, far tails and t, none used to tune the methods): the
// reported error covers the true one on at least 99% of them and no converged answer is
// beyond three tolerances, under the automatic method (which answers them by the factor
// integrals and the three-variable integral); the lattice driver asked for is measured too.
struct Coverage {
  double share = 0.0;         // of the answers whose reported error covers the true one
  double driver_share = 1.0;  // the same over the lattice driver's answers
  double far_share = 1.0;     // the same over the far tails (kind 3)
  double worst = 0.0;         // the largest miss of a converged answer, in tolerances
};

Coverage held_out(Method method, const char* name,
                  const std::vector<std::uint64_t>& seeds = {tavolimbra::default_seed}) {
  const auto table = tavolimbra::testing::read_reference("held_out.csv");
  const int kind = table.column("kind"), nu_c = table.column("nu"), n_c = table.column("n"),
            abs_c = table.column("abs_tol"), rel_c = table.column("rel_tol"),
            value_c = table.column("value"), r12 = table.column("r12"), l0 = table.column("l0"),
            a0 = table.column("a0"), b0 = table.column("b0");
  std::size_t covered = 0, answers = 0, far_covered = 0, far_answers = 0, driver_covered = 0,
              driver_answers = 0, worst_row = 0;
  double worst = 0.0;  // the largest miss of a converged answer, in tolerances
  int methods[4] = {0, 0, 0, 0};
  for (std::size_t row = 0; row < table.rows.size(); ++row) {
    const auto& x = table.rows[row];
    const std::size_t n = static_cast<std::size_t>(x[n_c]);
    V cov(n * n, 0.0), lower(n), upper(n);
    if (x[kind] == 0) {
      const double r[3] = {x[r12], x[r12 + 1], x[r12 + 2]};
      cov = {1, r[0], r[1], r[0], 1, r[2], r[1], r[2], 1};
      lower.assign(3, -inf);
      upper.assign(3, 0.0);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        lower[i] = x[a0 + i];
        upper[i] = x[b0 + i];
        for (std::size_t j = 0; j < n; ++j) cov[i * n + j] = i == j ? 1.0 : x[l0 + i] * x[l0 + j];
      }
    }
    const Problem p = x[nu_c] == inf ? Problem::normal(lower, upper, cov)
                                     : Problem::student_t(lower, upper, cov, x[nu_c]);
    for (const std::uint64_t seed : seeds) {
      Options o = tolerances(x[abs_c], x[rel_c], method);
      o.seed = seed;
      const Result r = tavolimbra::probability(p, o);
      ++methods[static_cast<int>(r.method)];
      const double miss = std::fabs(r.value - x[value_c]);
      ++answers;
      far_answers += x[kind] == 3;
      driver_answers += r.method == Method::lattice;
      if (miss <= r.error) {
        ++covered;
        far_covered += x[kind] == 3;
        driver_covered += r.method == Method::lattice;
      } else {
        std::printf(
            "%s: line %zu (kind %g, seed %llu) value %.17g error %.3g truth %.17g method %s\n",
            name, row + 2, x[kind], static_cast<unsigned long long>(seed), r.value, r.error,
            x[value_c], tavolimbra::to_string(r.method));
      }
      if (r.status == Status::converged) {
        const double tolerance = std::max(o.abs_tol, o.rel_tol * x[value_c]);
        if (miss / tolerance > worst) {
          worst = miss / tolerance;
          worst_row = row + 2;
        }
      }
    }
  }
  const double share = static_cast<double>(covered) / static_cast<double>(answers);
  const auto ratio = [](std::size_t part, std::size_t whole) {
    return whole == 0 ? 1.0 : static_cast<double>(part) / static_cast<double>(whole);
  };
  std::printf(
      "%s: error covered %zu of %zu (lattice driver %zu of %zu, far tails %zu of %zu); worst "
      "converged miss %.3g tolerances (line %zu); methods adaptive %d, lattice %d, direct %d\n",
      name, covered, answers, driver_covered, driver_answers, far_covered, far_answers, worst,
      worst_row, methods[1], methods[2], methods[3]);
  return {share, ratio(driver_covered, driver_answers), ratio(far_covered, far_answers), worst};
}

TEST(HonestHeldOutSlow, ErrorsCoverTheTruthOnNinetyNinePercent) {
  const Coverage automatic = held_out(Method::automatic, "automatic");
  EXPECT_GE(automatic.share, 0.99);
  EXPECT_LE(automatic.worst, 3.0);
  // The lattice driver alone, over nine seeds (its randomizations differ from seed to seed):
  // 99% of the driver's own answers covered (the exact constants it hands back are the same
  // at every seed), the far tails included, and no converged answer beyond three tolerances.
  // Its error fell short on the far tails before it widened below 1e-6 (262 of 270 there).
  const Coverage lattice =
      held_out(Method::lattice, "lattice", {tavolimbra::default_seed, 0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_GE(lattice.driver_share, 0.99);
  EXPECT_GE(lattice.far_share, 0.99);
  EXPECT_LE(lattice.worst, 3.0);
}

}  // namespace
