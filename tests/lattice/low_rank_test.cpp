// The low-rank integrand of a factor model against the dense one: the same order, pivots and
// conditional means step by step on a random problem (the conditioning identity), the same
// value on the same points; against the deterministic one- and two-factor integrals (error
// covering the truth), and the automatic method's choice of it.
#include "lattice/low_rank.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "lattice/lattice.hpp"
#include "tavolimbra/probability.h"

namespace tavolimbra::lattice {
namespace {

using V = std::vector<double>;

struct Model {
  V lower, upper, loadings, uniquenesses;
  std::size_t k = 0;
  V cov() const {
    const std::size_t n = lower.size();
    V c(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        double s = i == j ? uniquenesses[i] : 0.0;
        for (std::size_t q = 0; q < k; ++q) s += loadings[i * k + q] * loadings[j * k + q];
        c[i * n + j] = s;
      }
    return c;
  }
};

// Loadings of either sign, uniquenesses 0.2 to 1.2, limits of the multiple-testing shape
// (some one-sided), variances away from 1 so that standardising is exercised.
Model random_model(std::size_t n, std::size_t k, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  Model m;
  m.k = k;
  for (std::size_t i = 0; i < n * k; ++i) m.loadings.push_back(0.7 * normal(rng));
  for (std::size_t i = 0; i < n; ++i) {
    m.uniquenesses.push_back(0.2 + uniform(rng));
    const double half = 1.5 + 1.5 * uniform(rng);
    m.lower.push_back(i % 5 == 1 ? -inf : -half);
    m.upper.push_back(i % 7 == 3 ? inf : half + 0.5 * uniform(rng));
  }
  return m;
}

TEST(LowRank, MatchesTheDenseFactorStepByStep) {
  const Model m = random_model(12, 3, 7);
  const std::size_t n = m.lower.size(), k = m.k;
  const V cov = m.cov();
  Factor dense, low;
  factorize(ProblemView{m.lower, m.upper, cov}, dense);
  FactorScratch scratch;
  ASSERT_TRUE(factorize_low_rank(Problem::factor(m.lower, m.upper, m.loadings, m.uniquenesses), low,
                                 scratch));
  ASSERT_EQ(low.rank, n);
  ASSERT_EQ(dense.rank, n);
  EXPECT_EQ(low.factors, k);
  EXPECT_EQ(low.order, dense.order);
  // The conditional standard deviations and limits, and for random draws y the conditional
  // means: the dense sum_m coef_im y_m against u_i^T s with the running sums s.
  std::mt19937_64 rng(3);
  std::normal_distribution<double> normal;
  for (int trial = 0; trial < 3; ++trial) {
    V y(n), s(k, 0.0);
    for (double& v : y) v = normal(rng);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_NEAR(low.pivot[i], dense.pivot[i], 1e-13 * dense.pivot[i]) << i;
      for (const auto& [x, y] :
           {std::pair{low.lower[i], dense.lower[i]}, std::pair{low.upper[i], dense.upper[i]}})
        EXPECT_TRUE(x == y || std::fabs(x - y) <= 1e-12 * (1 + std::fabs(y))) << i;
      EXPECT_NEAR(low.start[i], dense.start[i], 1e-12) << i;
      double t_dense = 0.0, t_low = 0.0;
      for (std::size_t j = 0; j < i; ++j) t_dense += dense.coefficients[i * (i - 1) / 2 + j] * y[j];
      for (std::size_t q = 0; q < k; ++q) t_low += low.mean_weights[i * k + q] * s[q];
      EXPECT_NEAR(t_low, t_dense, 1e-12 * (1 + std::fabs(t_dense))) << "step " << i;
      for (std::size_t q = 0; q < k; ++q) s[q] += low.update_weights[i * k + q] * (y[i] + t_low);
    }
  }
  // On the same points the two integrands give the same estimate, to rounding, normal and t.
  for (double nu : {inf, 4.5}) {
    dense.nu = low.nu = nu;
    Options o;
    o.abs_tol = 1e-4;
    Workspace w1, w2;
    const Result rd = integrate(dense, o, w1), rl = integrate(low, o, w2);
    EXPECT_EQ(rl.evaluations, rd.evaluations) << nu;
    EXPECT_NEAR(rl.value, rd.value, 1e-12) << nu;
    EXPECT_NEAR(rl.error, rd.error, 1e-9) << nu;
  }
}

TEST(LowRank, LeavesOutUnboundedVariablesAndRefusesZeroUniquenesses) {
  Model m = random_model(16, 3, 11);
  m.lower[4] = -inf, m.upper[4] = inf;
  m.lower[9] = -inf, m.upper[9] = inf;
  m.uniquenesses[9] = 0.0;  // without a finite limit it does not matter
  const Problem p = Problem::factor(m.lower, m.upper, m.loadings, m.uniquenesses);
  ASSERT_TRUE(low_rank_takes(p));
  Factor f;
  FactorScratch scratch;
  ASSERT_TRUE(factorize_low_rank(p, f, scratch));
  EXPECT_EQ(f.rank, 14u);
  for (std::size_t v : f.order) EXPECT_TRUE(v != 4 && v != 9) << v;
  m.uniquenesses[2] = 0.0;
  EXPECT_FALSE(low_rank_takes(Problem::factor(m.lower, m.upper, m.loadings, m.uniquenesses)));
  // Too many factors for the variables: the dense integrand is the cheaper one.
  const Model wide = random_model(11, 3, 5);
  EXPECT_FALSE(
      low_rank_takes(Problem::factor(wide.lower, wide.upper, wide.loadings, wide.uniquenesses)));
}

TEST(LowRank, ErrorCoversTheFactorIntegrals) {
  // One and two factors, normal and t: the deterministic integral of the structured path
  // (to 1e-11) is the truth; both low-rank forms' estimates at 1e-4 are within their errors
  // (the factor-space form through low_rank_probability, the sequential one directly).
  struct Case {
    std::size_t n, k;
    double nu;
    std::uint64_t seed;
  };
  for (const Case c : {Case{40, 1, inf, 1},
                       {40, 2, inf, 2},
                       {100, 2, inf, 3},
                       {60, 1, 5.0, 4},
                       {200, 1, inf, 5},
                       {30, 2, inf, 6}}) {
    const Model m = random_model(c.n, c.k, c.seed);
    const Problem p =
        c.nu == inf ? Problem::factor(m.lower, m.upper, m.loadings, m.uniquenesses)
                    : Problem::student_t_factor(m.lower, m.upper, m.loadings, m.uniquenesses, c.nu);
    Options exact;
    exact.abs_tol = 1e-11;
    exact.max_evaluations = 100'000'000;
    const Result truth = tavolimbra::probability(p, exact);
    ASSERT_EQ(truth.method, Method::direct) << c.seed;
    ASSERT_EQ(truth.status, Status::converged) << c.seed;
    Options o;
    o.abs_tol = 1e-4;
    Workspace ws;
    const auto r = low_rank_probability(p, o, ws);
    ASSERT_TRUE(r) << c.seed;
    EXPECT_EQ(r->method, Method::lattice);
    EXPECT_EQ(r->status, Status::converged) << c.seed;
    EXPECT_LE(std::fabs(r->value - truth.value), r->error) << c.seed << " " << truth.value;
    Factor f;
    FactorScratch scratch;
    ASSERT_TRUE(factorize_low_rank(p, f, scratch));
    const Result sequential = integrate(f, o, ws);
    EXPECT_EQ(sequential.status, Status::converged) << c.seed;
    EXPECT_LE(std::fabs(sequential.value - truth.value), sequential.error) << c.seed;
  }
}

TEST(LowRank, TheAutomaticMethodTakesThreeFactors) {
  // From loadings and from the dense matrix (found there), normal and t: the low-rank
  // integrand, in agreement with the dense lattice driver within their errors.
  const Model m = random_model(60, 3, 9);
  const V cov = m.cov();
  Options o;
  o.abs_tol = 2e-4;
  Options dense = o;
  dense.method = Method::lattice;
  for (double nu : {inf, 6.0}) {
    const Problem loadings =
        Problem::student_t_factor(m.lower, m.upper, m.loadings, m.uniquenesses, nu);
    const Problem matrix = Problem::student_t(m.lower, m.upper, cov, nu);
    EXPECT_EQ(matrix.factor_count(), 3u);
    const Result a = tavolimbra::probability(loadings, o);
    const Result b = tavolimbra::probability(matrix, o);
    const Result reference = tavolimbra::probability(matrix, dense);
    EXPECT_EQ(a.method, Method::lattice);
    EXPECT_EQ(a.status, Status::converged);
    // The detected loadings are the given ones up to a rotation of the factors, which moves
    // the factor-space form's points: the two estimates agree within their errors.
    EXPECT_NEAR(a.value, b.value, a.error + b.error) << nu;
    EXPECT_NEAR(a.value, reference.value, a.error + reference.error) << nu;
    // The C interface's loadings take the same path.
    tvl_options co = tvl_default_options();
    co.abs_tol = o.abs_tol;
    tvl_result cr;
    ASSERT_EQ(tvl_mvt_factor(m.lower.size(), 3, nu, m.lower.data(), m.upper.data(),
                             m.loadings.data(), m.uniquenesses.data(), nullptr, &co, &cr),
              TVL_OK)
        << tvl_last_error();
    EXPECT_EQ(cr.method, TVL_METHOD_LATTICE);
    EXPECT_EQ(cr.value, a.value) << nu;
    // The same bits on three threads.
    Options threads = o;
    threads.threads = 3;
    const Result c = tavolimbra::probability(loadings, threads);
    EXPECT_EQ(c.value, a.value) << nu;
    EXPECT_EQ(c.error, a.error) << nu;
  }
}

TEST(LowRank, TheFactorSpaceFormLeavesSmallProbabilities) {
  // Far in the tails of three factors (every variable above 1.5): the factor-space form's
  // pilot estimates less than factor_space_floor, and the sequential form answers with the
  // budget left (the same estimate as that form alone).
  Model m = random_model(40, 3, 21);
  for (std::size_t i = 0; i < 40; ++i) m.lower[i] = 1.5, m.upper[i] = inf;
  const Problem p = Problem::factor(m.lower, m.upper, m.loadings, m.uniquenesses);
  Factor f;
  ASSERT_TRUE(factorize_factor_space(p, f));
  Options o;
  o.abs_tol = 1e-9;
  o.max_evaluations = first_pass_evaluations;
  Workspace ws;
  const Result pilot = integrate(f, o, ws);
  EXPECT_LT(pilot.value, factor_space_floor);
  o.max_evaluations = 10'000'000;
  const auto r = low_rank_probability(p, o, ws);
  ASSERT_TRUE(r);
  FactorScratch scratch;
  ASSERT_TRUE(factorize_low_rank(p, f, scratch));
  Options one = o;
  one.max_evaluations -= first_pass_evaluations;
  const Result sequential = integrate(f, one, ws);
  EXPECT_EQ(r->value, sequential.value);
  EXPECT_EQ(r->evaluations, sequential.evaluations + first_pass_evaluations);
}

TEST(LowRank, FactorModelsBeyondTheDenseCap) {
  // Equal correlations 1/2 written with three factors, above the cap on dense matrices, an
  // orthant in 100 of the variables (the others unbounded): the automatic method answers
  // 1/101 without a matrix; Method::lattice needs one.
  const std::size_t n = max_dense_dimension + 1;
  V l(3 * n), d(n, 0.5);
  for (std::size_t i = 0; i < n; ++i)
    l[3 * i] = 0.6 * std::sqrt(0.5), l[3 * i + 1] = 0.8 * std::sqrt(0.5), l[3 * i + 2] = 0.0;
  V upper(n, inf);
  for (std::size_t i = 0; i < n; i += 41) upper[i] = 0.0;
  const Problem p = Problem::factor(V(n, -inf), upper, l, d);
  Options o;
  o.abs_tol = 1e-4;
  const Result r = tavolimbra::probability(p, o);
  EXPECT_EQ(r.method, Method::lattice);
  EXPECT_EQ(r.status, Status::converged);
  EXPECT_NEAR(r.value, 1.0 / 101, r.error);
  o.method = Method::lattice;
  EXPECT_THROW(tavolimbra::probability(p, o), InvalidArgument);
}

}  // namespace
}  // namespace tavolimbra::lattice
