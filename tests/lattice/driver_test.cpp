// The lattice driver's behaviour: the same bits for any thread count, seeds, singular and
// degenerate covariances against the closed forms of their reduced problems, independent and
// block-diagonal products, the budget, the interrupt.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "lattice/lattice.hpp"
#include "support/fixtures.hpp"

namespace tavolimbra::lattice {
namespace {

using tavolimbra::testing::equicorrelated;

using V = std::vector<double>;

Result run(const V& lower, const V& upper, const V& cov, double nu, const Options& o) {
  Workspace ws;
  return probability(ProblemView{lower, upper, cov, nu}, o, ws);
}

bool same_bits(const Result& a, const Result& b) {
  return std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) &&
         std::bit_cast<std::uint64_t>(a.error) == std::bit_cast<std::uint64_t>(b.error) &&
         a.evaluations == b.evaluations && a.status == b.status;
}

// A random-looking but fixed correlation: a few factors plus a diagonal.
V factor_correlation(std::size_t n) {
  V cov(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const double li = std::sin(1.0 + static_cast<double>(i)) * 0.6;
      const double lj = std::sin(1.0 + static_cast<double>(j)) * 0.6;
      const double mi = std::cos(2.0 * static_cast<double>(i)) * 0.5;
      const double mj = std::cos(2.0 * static_cast<double>(j)) * 0.5;
      cov[i * n + j] = i == j ? 1.0 : li * lj + mi * mj;
    }
  return cov;
}

TEST(LatticeDriver, SameBitsForAnyThreadCountAndRun) {
  const std::size_t n = 12;
  V lower(n, -1.5), upper(n, 1.0);
  lower[3] = -inf;
  upper[7] = inf;
  const V cov = factor_correlation(n);
  for (double nu : {inf, 4.5}) {
    Options o;
    o.abs_tol = 1e-4;
    o.threads = 1;
    const Result one = run(lower, upper, cov, nu, o);
    EXPECT_EQ(one.method, Method::lattice);
    EXPECT_GT(one.evaluations, first_pass_evaluations);  // several passes, so chunks vary
    for (unsigned threads : {2u, 7u, 0u}) {
      o.threads = threads;
      EXPECT_TRUE(same_bits(run(lower, upper, cov, nu, o), one)) << threads << " threads";
    }
    // Another seed: other shifts, so other bits, but the same answer within the errors.
    o.threads = 1;
    o.seed = 12345;
    const Result other = run(lower, upper, cov, nu, o);
    EXPECT_NE(other.value, one.value);
    EXPECT_LE(std::fabs(other.value - one.value), 2.0 * (other.error + one.error));
  }
}

// Degenerate covariances, each against the closed form of the problem it reduces to.
TEST(LatticeDriver, SingularCovariancesMatchTheirReducedProblems) {
  Options o;
  o.abs_tol = 1e-6;
  struct Case {
    const char* what;
    V lower, upper, cov;
    double exact;
  };
  const double p_half = 1.0 / 5.0;  // equicorrelated rho = 1/2 orthant of 4 variables
  V dup(25);                        // 4 equicorrelated variables and a copy of the first
  for (std::size_t i = 0; i < 5; ++i)
    for (std::size_t j = 0; j < 5; ++j) {
      const std::size_t a = i == 4 ? 0 : i, b = j == 4 ? 0 : j;
      dup[i * 5 + j] = a == b ? 1.0 : 0.5;
    }
  V scaled = dup;  // the copy as 2 X_1: variance 4, covariance 2 * cov(X_1, .)
  for (std::size_t j = 0; j < 5; ++j) {
    scaled[4 * 5 + j] *= 2.0;
    scaled[j * 5 + 4] *= 2.0;
  }
  const std::vector<Case> cases = {
      {"duplicate with the same limit", V(5, -inf), V(5, 0.0), dup, p_half},
      {"duplicate with a looser limit", V(5, -inf), {0, 0, 0, 0, 3.0}, dup, p_half},
      // X_5 = 2 X_1 <= 0 is X_1 <= 0 again; 2 X_1 >= -inf changes nothing.
      {"scaled copy", V(5, -inf), V(5, 0.0), scaled, p_half},
      // Rank 1, all variables equal: P(max a <= Z <= min b).
      {"rank one",
       {-1.0, -0.5, -2.0},
       {2.0, 1.5, 0.75},
       V(9, 1.0),
       tavolimbra::normal_cdf(0.75) - tavolimbra::normal_cdf(-0.5)},
      // X_2 = -X_1: a_2 <= -X_1 <= b_2 is -b_2 <= X_1 <= -a_2.
      {"negated copy",
       {-1.0, -0.25},
       {2.0, 3.0},
       {1.0, -1.0, -1.0, 1.0},
       tavolimbra::normal_cdf(0.25) - tavolimbra::normal_cdf(-1.0)},
      // Contradicting limits on a variable and its copy: empty.
      {"contradiction", {-inf, 1.0}, {0.0, inf}, {1, 1, 1, 1}, 0.0},
      // A zero variance (the variable sits at its mean, 0): inside its interval it drops out.
      {"constant inside",
       {-inf, -inf, -inf, -1.0},
       {0.0, 0.0, 0.0, 1.0},
       {1, .5, .5, 0, .5, 1, .5, 0, .5, .5, 1, 0, 0, 0, 0, 0},
       0.25},
      {"constant outside",
       {-inf, -inf, -inf, 0.5},
       {0.0, 0.0, 0.0, 1.0},
       {1, .5, .5, 0, .5, 1, .5, 0, .5, .5, 1, 0, 0, 0, 0, 0},
       0.0},
  };
  for (const auto& c : cases) {
    const Result r = run(c.lower, c.upper, c.cov, inf, o);
    EXPECT_NEAR(r.value, c.exact, 2e-6) << c.what;
    EXPECT_EQ(r.status, Status::converged) << c.what;
  }
}

TEST(LatticeDriver, IndependentAndBlockDiagonalProblemsAreProducts) {
  const std::size_t n = 40;
  V lower(n), upper(n), diag(n * n, 0.0);
  double product = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
    lower[i] = i % 5 == 0 ? -inf : -0.5 - 0.05 * x;
    upper[i] = i % 7 == 0 ? inf : 0.25 + 0.1 * x;
    diag[i * n + i] = 1.0 + 0.1 * x;  // variances: limits are divided by sqrt of these
    const double s = std::sqrt(diag[i * n + i]);
    product *= tavolimbra::normal_cdf(upper[i] / s) - tavolimbra::normal_cdf(lower[i] / s);
  }
  Options o;
  const Result r = run(lower, upper, diag, inf, o);
  EXPECT_NEAR(r.value, product, 1e-13 * product);
  EXPECT_EQ(r.evaluations, 0);  // one constant integrand: no lattice needed
  EXPECT_EQ(r.method, Method::direct);

  // Two equicorrelated rho = 1/2 blocks of 3 and 4 variables: (1/4)(1/5).
  V block(49, 0.0);
  for (std::size_t i = 0; i < 7; ++i)
    for (std::size_t j = 0; j < 7; ++j)
      if ((i < 3) == (j < 3)) block[i * 7 + j] = i == j ? 1.0 : 0.5;
  o.abs_tol = 1e-6;
  const Result b = run(V(7, -inf), V(7, 0.0), block, inf, o);
  EXPECT_NEAR(b.value, 0.05, 1e-6);
  EXPECT_EQ(b.method, Method::lattice);
}

// A narrow interval, whose mass a difference of Phi values would get wrong in its sixth digit
// here: the constant integrand of independent variables and a correlated pair stay within
// their reported errors of mpmath (narrow_intervals.py), and the constant's error is small.
TEST(LatticeDriver, NarrowIntervalsStayWithinTheirErrors) {
  const double mass[] = {3.5206531671919570882e-10, 5.3995766341498227859e-14,
                         1.4863478943141179969e-10};
  const V lower{0.5, -2.0 - 1e-12, 5.0}, upper{0.5 + 1e-9, -2.0, 5.0 + 1e-4};
  V diag(9, 0.0);
  for (std::size_t i = 0; i < 3; ++i) diag[i * 3 + i] = 1.0;
  const Result independent = run(lower, upper, diag, inf, Options{});
  const double product = mass[0] * mass[1] * mass[2];
  EXPECT_LE(std::fabs(independent.value - product), independent.error);
  EXPECT_LT(independent.error, 1e-13 * product);

  Options o;
  o.abs_tol = 0.0;
  o.rel_tol = 1e-9;
  const Result r = run(V{1.0, -inf}, V{1.0 + 1e-9, 0.5}, equicorrelated(2, 0.5), inf, o);
  const double exact = 1.2098537218158624809e-10;
  EXPECT_EQ(r.status, Status::converged);
  EXPECT_LE(std::fabs(r.value - exact), r.error) << r.value << " +- " << r.error;
}

TEST(LatticeDriver, BudgetAndInterrupt) {
  const std::size_t n = 30;
  const V lower(n, -inf), upper(n, 0.0), cov = equicorrelated(n, 0.5);
  Options o;
  o.abs_tol = 1e-9;
  o.max_evaluations = 20'000;
  const Result r = run(lower, upper, cov, inf, o);
  EXPECT_EQ(r.status, Status::budget_exhausted);
  EXPECT_LE(r.evaluations, o.max_evaluations);
  EXPECT_GT(r.error, o.abs_tol);
  EXPECT_LE(std::fabs(r.value - 1.0 / 31.0), r.error);  // the best estimate, honestly bounded

  o.max_evaluations = first_pass_evaluations - 1;
  EXPECT_THROW(run(lower, upper, cov, inf, o), InvalidArgument);

  o.max_evaluations = 1'000'000;
  int polls = 0;
  o.interrupt = [&polls] { return ++polls == 3; };
  EXPECT_THROW(run(lower, upper, cov, inf, o), Interrupted);
  EXPECT_EQ(polls, 3);
}

// Student t with a huge nu is close to the normal problem (the scale's weight keeps its
// accuracy there).
TEST(LatticeDriver, StudentTApproachesTheNormal) {
  const std::size_t n = 6;
  const V lower(n, -1.0), upper(n, 1.5), cov = factor_correlation(n);
  Options o;
  o.abs_tol = 1e-5;
  const Result normal = run(lower, upper, cov, inf, o);
  const Result t_big = run(lower, upper, cov, 1e7, o);
  EXPECT_NEAR(t_big.value, normal.value, 3e-5);
}

}  // namespace
}  // namespace tavolimbra::lattice
