// Structured problems through probability(): one- and two-factor models against closed
// forms (orthants of equal correlation 1/2 are 1/(n+1) for normal and t alike; trivariate
// orthants 1/8 + sum asin(rho_ij)/(4 pi)) and against the lattice driver, block-diagonal
// matrices against products of closed forms, independent variables without a matrix, the
// detection tolerance and the cap on dense matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tavolimbra/probability.h"
#include "tavolimbra/tavolimbra.hpp"

namespace {

using tavolimbra::inf;
using tavolimbra::InvalidArgument;
using tavolimbra::Method;
using tavolimbra::Options;
using tavolimbra::Problem;
using tavolimbra::Result;
using tavolimbra::Status;
using V = std::vector<double>;
constexpr double pi = std::numbers::pi;

double orthant3(double r12, double r13, double r23) {
  return 0.125 + (std::asin(r12) + std::asin(r13) + std::asin(r23)) / (4 * pi);
}

// l l^T + diag(1 - l^2): the correlation matrix of one factor.
V one_factor(const V& l) {
  const std::size_t n = l.size();
  V c(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) c[i * n + j] = i == j ? 1.0 : l[i] * l[j];
  return c;
}

V uniquenesses(const V& l) {
  V d(l.size());
  for (std::size_t i = 0; i < l.size(); ++i) d[i] = 1 - l[i] * l[i];
  return d;
}

Options tolerance(double abs_tol, double rel_tol = 0) {
  Options o;
  o.abs_tol = abs_tol;
  o.rel_tol = rel_tol;
  return o;
}

struct Case {
  const char* what;
  Problem problem;
  double exact;
  Options options;
};

void expect_case(const Case& c) {
  const Result r = tavolimbra::probability(c.problem, c.options);
  const double goal = std::max(c.options.abs_tol, c.options.rel_tol * c.exact);
  EXPECT_EQ(r.method, Method::direct) << c.what;
  EXPECT_EQ(r.status, Status::converged) << c.what;
  EXPECT_LE(r.error, goal) << c.what;
  // The error covers the true error, and the true error is within the tolerance.
  EXPECT_LE(std::fabs(r.value - c.exact), std::max(r.error, 1e-15 * c.exact)) << c.what;
  EXPECT_GT(r.evaluations, 0) << c.what;
}

TEST(FactorModels, OrthantsMatchTheirClosedForms) {
  const V l3{0.8, -0.6, 0.5};  // loadings of either sign
  const double h = std::sqrt(0.5);
  std::vector<Case> cases;
  for (std::size_t n : {3, 10, 100, 1000}) {
    const V l(n, h);
    cases.push_back({"equal correlations from loadings",
                     Problem::factor(V(n, -inf), V(n, 0.0), l, uniquenesses(l)), 1.0 / (n + 1),
                     tolerance(1e-10)});
  }
  cases.push_back({"equal correlations, dense, n = 50",
                   Problem::normal(V(50, -inf), V(50, 0.0), one_factor(V(50, h))), 1.0 / 51,
                   tolerance(0, 1e-10)});
  cases.push_back({"mixed signs", Problem::normal(V(3, -inf), V(3, 0.0), one_factor(l3)),
                   orthant3(0.8 * -0.6, 0.8 * 0.5, -0.6 * 0.5), tolerance(1e-12)});
  cases.push_back({"t, real nu",
                   Problem::student_t(V(20, -inf), V(20, 0.0), one_factor(V(20, h)), 2.5), 1.0 / 21,
                   tolerance(1e-9)});
  cases.push_back({"t from loadings, nu 40",
                   Problem::student_t_factor(V(3, -inf), V(3, 0.0), l3, uniquenesses(l3), 40),
                   orthant3(0.8 * -0.6, 0.8 * 0.5, -0.6 * 0.5), tolerance(1e-9)});
  // Two factors: any three variables have a closed-form orthant.
  const V l2{0.6, 0.3, -0.4, 0.5, 0.7, -0.2};
  const V d2{0.3, 0.2, 0.4};
  auto corr2 = [&](int i, int j) {
    const double cij = l2[2 * i] * l2[2 * j] + l2[2 * i + 1] * l2[2 * j + 1];
    const double vi = l2[2 * i] * l2[2 * i] + l2[2 * i + 1] * l2[2 * i + 1] + d2[i];
    const double vj = l2[2 * j] * l2[2 * j] + l2[2 * j + 1] * l2[2 * j + 1] + d2[j];
    return cij / std::sqrt(vi * vj);
  };
  cases.push_back({"two factors", Problem::factor(V(3, -inf), V(3, 0.0), l2, d2),
                   orthant3(corr2(0, 1), corr2(0, 2), corr2(1, 2)), tolerance(1e-10)});
  for (const Case& c : cases) expect_case(c);
}

TEST(FactorModels, PureFactorVariablesCutTheFactorsRange) {
  // X2 = -X1 (no uniqueness): the singular matrix of cov [[1,-1,r],[-1,1,-r],[r,-r,1]],
  // r = 0.783, P = P(-1.482 <= X1 <= 1.679, X3 <= 1.461) by the bivariate normal.
  const double r = 0.783;
  const Problem p =
      Problem::normal(V(3, -inf), V{1.679, 1.482, 1.461}, V{1, -1, r, -1, 1, -r, r, -r, 1});
  ASSERT_EQ(p.factor_count(), 1u);
  const Result b =
      tavolimbra::bivariate_normal(std::array{-1.482, -inf}, std::array{1.679, 1.461}, r);
  expect_case({"singular", p, b.value, tolerance(1e-6)});
  // The same from loadings, with zero uniquenesses.
  expect_case({"singular from loadings",
               Problem::factor(V(3, -inf), V{1.679, 1.482, 1.461}, V{1, -1, r}, V{0, 0, 1 - r * r}),
               b.value, tolerance(1e-12)});
  // A pure variable that puts the mode on the end of the factor's range (z >= 0 here): the
  // normal and t orthants against the lattice driver.
  const V l4{-0.43, -0.6, 0.31, 0.74}, d4{0, 0.73, 1.05, 0.32};
  for (const double nu : {inf, 4.43}) {
    const Problem edge = Problem::student_t_factor(V(4, -inf), V(4, 0.0), l4, d4, nu);
    const Result f = tavolimbra::probability(edge, tolerance(1e-9));
    Options lattice = tolerance(1e-6);
    lattice.method = Method::lattice;
    const Result g = tavolimbra::probability(edge, lattice);
    EXPECT_EQ(f.status, Status::converged) << nu;
    EXPECT_LE(f.error, 1e-9) << nu;
    EXPECT_NEAR(f.value, g.value, 3 * g.error + 1e-9) << nu;
  }
  // A range of no width (z <= 0 and z >= 0) holds no mass: exactly 0.
  const Result point =
      tavolimbra::probability(Problem::factor(V(3, -inf), V(3, 0.0), V{1, -1, 0.5}, V{0, 0, 1}));
  EXPECT_EQ(point.value, 0.0);
  EXPECT_EQ(point.error, 0.0);
  EXPECT_EQ(point.status, Status::converged);
  // Intervals of the pure variables that do not meet: probability 0.
  const Result none = tavolimbra::probability(
      Problem::factor(V{1, 1, -inf}, V{2, 2, 1}, V{1, -1, 0.5}, V{0, 0, 0.75}));
  EXPECT_EQ(none.value, 0.0);
  EXPECT_EQ(none.error, 0.0);
}

TEST(FactorModels, AgreeWithTheLatticeDriver) {
  // Rectangles of the multiple-testing shape and two factors with loadings of either sign,
  // where no closed form exists: the lattice driver at 1e-5 against the factor integral at
  // 1e-10.
  const std::size_t n = 12;
  V l2(2 * n), d(n), lower(n), upper(n);
  for (std::size_t i = 0; i < n; ++i) {
    l2[2 * i] = 0.3 + 0.05 * i;
    l2[2 * i + 1] = (i % 3 == 0 ? -0.4 : 0.35) - 0.01 * i;
    d[i] = 0.2 + 0.03 * i;
    lower[i] = -2.0 - 0.1 * i;
    upper[i] = 2.5 - 0.05 * i;
  }
  V l1(n);
  for (std::size_t i = 0; i < n; ++i) l1[i] = l2[2 * i];
  const std::vector<Problem> problems = {Problem::factor(lower, upper, l2, d),
                                         Problem::factor(lower, upper, l1, d),
                                         Problem::student_t_factor(lower, upper, l1, d, 4.5)};
  for (const Problem& p : problems) {
    const Result f = tavolimbra::probability(p, tolerance(1e-10));
    Options lattice = tolerance(1e-5);
    lattice.method = Method::lattice;
    lattice.max_evaluations = 10'000'000;
    const Result g = tavolimbra::probability(p, lattice);
    EXPECT_EQ(f.method, Method::direct);
    EXPECT_EQ(f.status, Status::converged);
    EXPECT_LE(f.error, 1e-10);
    EXPECT_NEAR(f.value, g.value, 3 * g.error + 1e-10) << p.factor_count();
  }
}

TEST(FactorModels, LoadingsNeedNoMatrix) {
  // Above the cap on dense matrices, a factor problem is taken and answered by the
  // automatic method; a method that needs the matrix is refused with the reason.
  const std::size_t n = tavolimbra::max_dense_dimension + 1;
  const V l(n, std::sqrt(0.5));
  const Problem p = Problem::factor(V(n, -inf), V(n, 0.0), l, uniquenesses(l));
  const Result r = tavolimbra::probability(p, tolerance(1e-10));
  EXPECT_NEAR(r.value, 1.0 / (n + 1), 1e-10);
  EXPECT_EQ(r.status, Status::converged);
  Options lattice;
  lattice.method = Method::lattice;
  try {
    tavolimbra::probability(p, lattice);
    ADD_FAILURE() << "no exception";
  } catch (const InvalidArgument& e) {
    EXPECT_EQ(std::string(e.what()),
              "cov of 4097 variables is not formed: a dense matrix takes at most 4096 variables "
              "(Method::automatic answers factor models without it)");
  }
  // Below the cap the matrix is formed when a method needs it, entry by entry.
  const Problem small = Problem::factor(V(3, -inf), V(3, 0.0), V{0.5, 0.4, -0.3}, V{1, 2, 3});
  const V expected{1.25, 0.2, -0.15, 0.2, 2.16, -0.12, -0.15, -0.12, 3.09};
  const auto cov = small.cov();
  ASSERT_EQ(cov.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(cov[i], expected[i], 1e-15) << i;
}

TEST(FactorModels, DetectionTolerance) {
  // One entry off by more than 1e-12 of sqrt(cov_ii cov_jj) is no factor model; within it
  // (the rounding of a computed l l^T) it is.
  const V l{0.9, 0.8, 0.7, 0.6, 0.5};
  struct Perturbed {
    double delta;
    std::size_t factors;
  };
  for (const Perturbed c : {Perturbed{0, 1}, {1e-15, 1}, {1e-10, 0}, {1e-3, 0}}) {
    V cov = one_factor(l);
    cov[3 * 5 + 1] += c.delta;
    cov[1 * 5 + 3] += c.delta;
    EXPECT_EQ(Problem::normal(V(5, -inf), V(5, 0.0), cov).factor_count(), c.factors) << c.delta;
  }
  // Two factors, from six variables on: found in the dense matrix, with the probability of
  // the loadings it came from; one entry off by 1e-10, or a third factor, is not.
  const std::size_t n = 8;
  V l2(2 * n), d2(n);
  for (std::size_t i = 0; i < n; ++i) {
    l2[2 * i] = 0.2 + 0.08 * i;
    l2[2 * i + 1] = (i % 3 == 0 ? -0.5 : 0.4) + 0.02 * i;
    d2[i] = 0.3 + 0.05 * i;
  }
  auto matrix = [&](std::size_t k, const V& l, double delta) {
    V c(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        double f = i == j ? d2[i] : 0.0;
        for (std::size_t m = 0; m < k; ++m) f += l[i * k + m] * l[j * k + m];
        c[i * n + j] = f;
      }
    c[5 * n + 2] += delta;
    c[2 * n + 5] += delta;
    return c;
  };
  const V lower(n, -1.5), upper(n, 1.0);
  const Problem two = Problem::normal(lower, upper, matrix(2, l2, 0));
  ASSERT_EQ(two.factor_count(), 2u);
  const Result from_matrix = tavolimbra::probability(two, tolerance(1e-10));
  const Result from_loadings =
      tavolimbra::probability(Problem::factor(lower, upper, l2, d2), tolerance(1e-10));
  EXPECT_EQ(from_matrix.method, Method::direct);
  EXPECT_NEAR(from_matrix.value, from_loadings.value, 1e-10);
  EXPECT_EQ(Problem::normal(lower, upper, matrix(2, l2, 1e-10)).factor_count(), 0u);
  V l3(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    l3[3 * i] = l2[2 * i], l3[3 * i + 1] = l2[2 * i + 1];
    l3[3 * i + 2] = i % 2 == 0 ? 0.3 : -0.2;
  }
  EXPECT_EQ(Problem::normal(lower, upper, matrix(3, l3, 0)).factor_count(), 0u);
  // A uniqueness below 0 (l_i^2 above the variance) is no factor model either: such a
  // matrix is not positive semi-definite.
  V bad = one_factor(V{0.9, 0.9, 0.9});
  bad[0] = 0.5;
  EXPECT_THROW(Problem::normal(V(3, -inf), V(3, 0.0), bad), InvalidArgument);
}

TEST(FactorModels, DetectionOfThreeToEightFactors) {
  // Loadings of either sign, some variables on only some factors: the dense matrix is found
  // to be its factor form (loadings up to a rotation: the same L L^T and uniquenesses).
  const std::size_t n = 40;
  for (const std::size_t k : {3u, 5u, 8u}) {
    V l(n * k), d(n);
    for (std::size_t i = 0; i < n; ++i) {
      d[i] = 0.2 + 0.02 * i;
      for (std::size_t m = 0; m < k; ++m)
        l[i * k + m] = (i + m) % 4 == 0 ? 0.0 : std::sin(1.0 + 0.7 * i + 1.3 * m) * 0.8;
    }
    V cov(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        double f = i == j ? d[i] : 0.0;
        for (std::size_t m = 0; m < k; ++m) f += l[i * k + m] * l[j * k + m];
        cov[i * n + j] = f;
      }
    const V lower(n, -2.0), upper(n, 2.5);
    const Problem p = Problem::normal(lower, upper, cov);
    ASSERT_EQ(p.factor_count(), k);
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      worst = std::max(worst, std::fabs(p.uniquenesses()[i] - d[i]));
      for (std::size_t j = 0; j < i; ++j) {
        double f = 0.0;
        for (std::size_t m = 0; m < k; ++m) f += p.loadings()[i * k + m] * p.loadings()[j * k + m];
        worst = std::max(worst, std::fabs(f - cov[i * n + j]));
      }
    }
    EXPECT_LE(worst, 1e-13) << k;
    // Noise of 1e-9 on every off-diagonal entry is no factor model of at most 8 factors.
    V noisy = cov;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < i; ++j)
        noisy[i * n + j] = noisy[j * n + i] += 1e-9 * std::cos(3.0 * i + 7.0 * j);
    EXPECT_EQ(Problem::normal(lower, upper, noisy).factor_count(), 0u) << k;
    // One entry off by 1e-9 is refused too (as a factor model it would need one more factor
    // on that pair alone, whose diagonal no skeleton of the other variables shows).
    V one = cov;
    one[7 * n + 30] = one[30 * n + 7] += 1e-9;
    EXPECT_EQ(Problem::normal(lower, upper, one).factor_count(), 0u) << k;
  }
  // Fewer than four variables per factor: not looked for.
  const std::size_t small = 11;
  V c(small * small);
  for (std::size_t i = 0; i < small; ++i)
    for (std::size_t j = 0; j < small; ++j)
      c[i * small + j] = i == j ? 1.0
                                : 0.3 * std::sin(i + 1.0) * std::sin(j + 1.0) +
                                      0.3 * std::cos(2.0 * i) * std::cos(2.0 * j) +
                                      0.2 * std::sin(3.0 * i + 1) * std::sin(3.0 * j + 1);
  EXPECT_EQ(Problem::normal(V(small, -1.0), V(small, 1.0), c).factor_count(), 0u);
  // A few equicorrelated blocks are three factors, and still split into their blocks:
  // orthants of 1/(m+1) each.
  const std::size_t m = 8, blocks = 3, nb = m * blocks;
  V eq(nb * nb, 0.0);
  for (std::size_t i = 0; i < nb; ++i)
    for (std::size_t j = 0; j < nb; ++j)
      if (i / m == j / m) eq[i * nb + j] = i == j ? 1.0 : 0.5;
  const Problem blocked = Problem::normal(V(nb, -inf), V(nb, 0.0), eq);
  EXPECT_EQ(blocked.factor_count(), 3u);
  const Result r = tavolimbra::probability(blocked, tolerance(1e-12));
  EXPECT_EQ(r.method, Method::direct);
  EXPECT_NEAR(r.value, std::pow(1.0 / (m + 1), 3), 1e-12);
}

TEST(FactorModels, LoadingsAreChecked) {
  const V l3{-1, -1, -1}, u3{1, 1, 1};
  struct Bad {
    V loadings, uniquenesses;
    std::string message;
  };
  const std::vector<Bad> cases = {
      {V{0.5, 0.5}, V{1, 1, 1},
       "loadings has 2 entries (expected n * k for 3 variables and k >= 1 factors)"},
      {V{}, V{1, 1, 1},
       "loadings has 0 entries (expected n * k for 3 variables and k >= 1 factors)"},
      {V{0.5, 0.5, 0.5}, V{1, 1}, "uniquenesses has 2 entries (expected 3)"},
      {V{0.5, NAN, 0.5}, V{1, 1, 1}, "loadings[1] is NaN"},
      {V{0.5, inf, 0.5}, V{1, 1, 1}, "loadings[1] is infinite"},
      {V{0.5, 0.5, 0.5}, V{1, -1, 1}, "uniquenesses[1] is negative (-1)"},
      {V{0.5, 0.5, 0.5}, V{1, 1, NAN}, "uniquenesses[2] is NaN"},
  };
  for (const Bad& c : cases) {
    try {
      Problem::factor(l3, u3, c.loadings, c.uniquenesses);
      ADD_FAILURE() << c.message << ": no exception";
    } catch (const InvalidArgument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(FactorModels, TheCInterfaceTakesLoadings) {
  // Equal correlations 1/2 from loadings, normal and t: 1/(n+1); NULL loadings refused.
  const std::size_t n = 40;
  const V lower(n, -inf), upper(n, 0.0), l(n, std::sqrt(0.5)), d(n, 0.5);
  tvl_options o = tvl_default_options();
  o.abs_tol = 1e-10;
  tvl_result r;
  ASSERT_EQ(tvl_mvn_factor(n, 1, lower.data(), upper.data(), l.data(), d.data(), nullptr, &o, &r),
            TVL_OK)
      << tvl_last_error();
  EXPECT_NEAR(r.value, 1.0 / (n + 1), 1e-10);
  EXPECT_EQ(r.method, TVL_METHOD_DIRECT);
  ASSERT_EQ(
      tvl_mvt_factor(n, 1, 3.5, lower.data(), upper.data(), l.data(), d.data(), nullptr, &o, &r),
      TVL_OK)
      << tvl_last_error();
  EXPECT_NEAR(r.value, 1.0 / (n + 1), 1e-10);
  EXPECT_EQ(tvl_mvn_factor(n, 1, lower.data(), upper.data(), nullptr, d.data(), nullptr, &o, &r),
            TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "loadings is NULL");
}

TEST(Blocks, BlockDiagonalMatricesAreProductsOfTheirBlocks) {
  // Variables 0, 2, 5 (one factor), 1 and 4 (a pair), 3 alone, 6, 7, 8 and 9 (a general
  // block of four, answered by a driver), in shuffled order.
  const std::size_t n = 10;
  V cov(n * n, 0.0);
  auto set = [&](std::size_t i, std::size_t j, double v) { cov[i * n + j] = cov[j * n + i] = v; };
  for (std::size_t i = 0; i < n; ++i) set(i, i, 1.0);
  set(0, 2, 0.5), set(0, 5, 0.3), set(2, 5, 0.2), set(1, 4, -0.4);
  set(6, 7, 0.5), set(6, 8, 0.3), set(7, 8, -0.2), set(8, 9, 0.4), set(6, 9, 0.1);
  const V upper{0, 0.5, 0, 1, -0.5, 0, 0, 0, 0, 0};
  const Problem p = Problem::normal(V(n, -inf), upper, cov);
  const double triple = orthant3(0.5, 0.3, 0.2);
  const double pair =
      tavolimbra::bivariate_normal(std::array{-inf, -inf}, std::array{0.5, -0.5}, -0.4).value;
  const double single = tavolimbra::normal_cdf(1.0);
  // The block of four by the lattice driver alone, to a much smaller error.
  V c4{1, .5, .3, .1, .5, 1, -.2, 0, .3, -.2, 1, .4, .1, 0, .4, 1};
  Options fine = tolerance(2e-7);
  fine.method = Method::lattice;
  fine.max_evaluations = 100'000'000;
  const Result four = tavolimbra::probability(Problem::normal(V(4, -inf), V(4, 0.0), c4), fine);
  const double exact = triple * pair * single * four.value;
  const Result r = tavolimbra::probability(p, tolerance(1e-5));
  EXPECT_EQ(r.status, Status::converged);
  EXPECT_LE(r.error, 1e-5);
  EXPECT_NEAR(r.value, exact, r.error + four.error);
  EXPECT_NE(r.method, Method::direct);  // the block of four went to a driver
  // Only blocks that a direct answer or a factor integral takes: the method is direct.
  V c6(36, 0.0);
  for (std::size_t i = 0; i < 6; ++i) c6[i * 6 + i] = 1;
  c6[0 * 6 + 1] = c6[1 * 6 + 0] = 0.5;
  const Problem pairs = Problem::normal(V(6, -inf), V(6, 0.0), c6);
  const Result q = tavolimbra::probability(pairs, tolerance(1e-12));
  EXPECT_EQ(q.method, Method::direct);
  EXPECT_NEAR(q.value, (0.25 + std::asin(0.5) / (2 * pi)) / 16, 1e-14);
  // Student t does not split (the chi scale is shared): the lattice driver answers it.
  EXPECT_EQ(tavolimbra::probability(Problem::student_t(V(n, -inf), upper, cov, 5), tolerance(1e-3))
                .method,
            Method::lattice);
}

TEST(Independent, ProductsInLinearMemory) {
  // 20000 independent variables (no matrix): the product of the univariate probabilities.
  struct Row {
    std::size_t n;
    double a, b;
  };
  for (const Row c : {Row{20000, -3.5, 3.5}, Row{20000, -inf, -1.0}, Row{5, 0.0, 1e-9}}) {
    const Problem p = Problem::normal(V(c.n, c.a), V(c.n, c.b), V{});
    EXPECT_TRUE(p.is_diagonal());
    const Result r = tavolimbra::probability(p, tolerance(0, 1e-10));
    // A width of 1e-9 at 0: phi(0) times the width, to about 1e-19 (the difference of the
    // distribution functions would cancel eight digits).
    const double one = c.a == -inf ? tavolimbra::normal_cdf(c.b)
                       : c.b - c.a < 1e-6
                           ? tavolimbra::normal_pdf(0) * (c.b - c.a)
                           : tavolimbra::normal_cdf(c.b) - tavolimbra::normal_cdf(c.a);
    const double exact = std::exp(c.n * std::log(one));
    EXPECT_NEAR(r.value, exact, 1e-10 * exact + 1e-300) << c.n << " " << c.b;
    EXPECT_EQ(r.method, Method::direct);
    EXPECT_EQ(r.status, Status::converged);
  }
  // Independent t variables share the chi scale: P = E_s[prod], the factor integral with no
  // factor, against the lattice driver.
  const Result t2 = tavolimbra::probability(Problem::student_t(V(3, -inf), V{0.5, 1, 2}, V{}, 3),
                                            tolerance(1e-10));
  EXPECT_EQ(t2.status, Status::converged);
  Options lattice = tolerance(1e-6);
  lattice.method = Method::lattice;
  EXPECT_NEAR(
      t2.value,
      tavolimbra::probability(Problem::student_t(V(3, -inf), V{0.5, 1, 2}, V{}, 3), lattice).value,
      3e-6);
}

// Dense matrices above the cap: 5000 equicorrelated variables (a 200 MB matrix that the
// problem does not copy) through the one-factor integral; a general matrix of 4097 variables
// refused with the reason.
TEST(LargeDenseSlow, EquicorrelationAndTheCap) {
  const std::size_t n = 5000;
  V cov(n * n, 0.5);
  for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
  const Problem p = Problem::normal(V(n, -inf), V(n, 0.0), cov);
  EXPECT_EQ(p.factor_count(), 1u);
  const Result r = tavolimbra::probability(p, tolerance(1e-10));
  EXPECT_NEAR(r.value, 1.0 / (n + 1), 1e-10);
  EXPECT_EQ(r.status, Status::converged);
  cov.clear();

  const std::size_t m = tavolimbra::max_dense_dimension + 1;
  V band(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    band[i * m + i] = 1.0;
    if (i + 1 < m) band[i * m + i + 1] = band[(i + 1) * m + i] = 0.3;
  }
  try {
    Problem::normal(V(m, -inf), V(m, 0.0), band);
    ADD_FAILURE() << "no exception";
  } catch (const InvalidArgument& e) {
    EXPECT_EQ(std::string(e.what()),
              "cov of 4097 variables is neither diagonal nor one factor plus a diagonal: a "
              "general matrix takes at most 4096 variables");
  }
}

}  // namespace

TEST(FactorModels, NestedIntegralsKeepToTheBudget) {
  // The t and two-factor integrals nest one-factor integrals; a budget below their first
  // rules stops every inner integral after its first rule, so the answer says
  // budget_exhausted and spends a bounded number of evaluations (an inner integral that
  // refined on its own cost millions on a small budget).
  const std::size_t n = 5;
  const Problem t = Problem::student_t(V(n, -1e5), V{1e5, 1e-3, 1e5, 1e5, 1e5},
                                       one_factor(V(n, std::sqrt(0.5))), 30);
  Options small;
  small.abs_tol = 0;
  small.rel_tol = 1e-12;
  small.max_evaluations = 1;
  const Result r = tavolimbra::probability(t, small);
  EXPECT_EQ(r.status, Status::budget_exhausted);
  EXPECT_LT(r.evaluations, 100000);
  small.max_evaluations = 1'000'000;
  const Result full = tavolimbra::probability(t, small);
  EXPECT_EQ(full.status, Status::converged);
  EXPECT_NEAR(r.value, full.value, r.error);
}
