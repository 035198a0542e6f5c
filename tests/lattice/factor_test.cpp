// The reordered factor builder's one-triangle update against its full-square form, bit for
// bit (every coefficient, limit, pivot, start, order and deterministic variable, and the
// remainder check), on matrices that cross the 32-step blocks and take its special paths:
// dense, singular with deterministic variables, constant variables, zero blocks, indefinite,
// and the inputs it must leave to the full square (not exactly symmetric, negative zeros, a
// factor that overflows).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lattice/lattice.hpp"

namespace tavolimbra::lattice {
namespace {

using V = std::vector<double>;

struct Case {
  std::string name;
  V lower, upper, cov;
};

// A B^T / k + diag(d) scaled to variances away from 1 (standardising is exercised); d = 0
// gives B B^T / k of integer B, a singular matrix of rank k (the variables beyond rank k are
// deterministic) whose entries are exact.
V factor_model(std::size_t n, std::size_t k, double d, std::mt19937_64& rng) {
  std::normal_distribution<double> normal;
  V b(n * k), scale(n);
  for (double& x : b) x = d > 0.0 ? normal(rng) : std::max(1.0, std::round(2.0 * normal(rng)));
  for (double& s : scale) s = d > 0.0 ? 0.5 + std::fabs(normal(rng)) : 1.0;
  V c(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      double s = 0.0;
      for (std::size_t q = 0; q < k; ++q) s += b[i * k + q] * b[j * k + q];
      s = s / static_cast<double>(k) + (i == j ? d : 0.0);
      c[i * n + j] = c[j * n + i] = s * scale[i] * scale[j];
    }
  return c;
}

// Limits of mixed shapes: two-sided, one-sided either way, narrow, scaled with the variance.
void limits(Case& c, std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double sd = c.cov.empty() ? 1.0 : std::sqrt(std::max(c.cov[i * n + i], 0.0));
    const double lo = u(rng), w = 0.05 + std::fabs(u(rng));
    c.lower.push_back(i % 5 == 1 ? -inf : lo * sd);
    c.upper.push_back(i % 7 == 3 ? inf : (lo + w) * sd);
  }
}

std::vector<Case> cases() {
  std::mt19937_64 rng(20270102);
  std::vector<Case> out;
  auto add = [&](std::string name, std::size_t n, V cov) {
    Case c{std::move(name), {}, {}, std::move(cov)};
    limits(c, n, rng);
    out.push_back(std::move(c));
  };
  for (std::size_t n : {1, 2, 5, 31, 32, 33, 64, 65, 70, 101})
    add("dense " + std::to_string(n), n, factor_model(n, n, 0.3, rng));
  add("identity 40", 40, {});
  add("all constant", 3, V(9, 0.0));
  // Deterministic variables: rank 3 and 20 of 40 and 70 variables.
  add("rank 3 of 40", 40, factor_model(40, 3, 0.0, rng));
  add("rank 20 of 70", 70, factor_model(70, 20, 0.0, rng));
  {  // Constant variables (zero variance and covariances), one outside its interval.
    V cov = factor_model(37, 37, 0.2, rng);
    for (std::size_t v : {3, 17, 36})
      for (std::size_t j = 0; j < 37; ++j) cov[v * 37 + j] = cov[j * 37 + v] = 0.0;
    add("constants", 37, cov);
    out.back().lower[17] = 0.5;
    out.back().upper[17] = 1.0;
    add("constants inside", 37, cov);
    for (std::size_t v : {3, 17, 36}) out.back().lower[v] = -1.0, out.back().upper[v] = 1.0;
  }
  {  // Independent blocks: zero products skipped by tiles and by rows.
    V cov(66 * 66, 0.0);
    for (std::size_t i = 0; i < 66; ++i)
      for (std::size_t j = 0; j < 66; ++j)
        if (i / 6 == j / 6) cov[i * 66 + j] = i == j ? 1.0 : 0.4;
    add("blocks of 6", 66, cov);
  }
  {  // Indefinite: equicorrelated at -0.1 (the check fails), and at the singular edge -1/(n-1).
    for (double rho : {-0.1, -1.0 / 32.0}) {
      V cov(33 * 33, rho);
      for (std::size_t i = 0; i < 33; ++i) cov[i * 33 + i] = 1.0;
      add("equicorrelated " + std::to_string(rho), 33, cov);
    }
  }
  {  // Not exactly symmetric: one entry off by an ulp.
    V cov = factor_model(45, 45, 0.3, rng);
    cov[7 * 45 + 30] = std::nextafter(cov[7 * 45 + 30], 10.0);
    add("asymmetric", 45, cov);
  }
  // Two cases a first block of 32 narrow, independent steps keeps apart from the variables
  // read after it, where one triangle would differ from the full square: an update that the
  // full square skips in one orientation only (a product with a zero coefficient) changes the
  // entry. x and y: read after the block (x first, narrower).
  auto apart = [&](std::string name, std::size_t x, std::size_t y, V cov, std::size_t n) {
    Case c{std::move(name), V(n, 0.0), V(n, 0.01), std::move(cov)};
    c.upper[x] = 0.5;
    c.lower[y] = -5.0;
    c.upper[y] = 5.0;
    out.push_back(std::move(c));
  };
  {  // Negative zeros: -0 - (-0) is +0, so the orientation that is not skipped turns the -0
    // of x and y into +0.
    const std::size_t n = 34, p = 5, y = 32, x = 33;
    V cov(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
    cov[p * n + y] = cov[y * n + p] = -0.5;
    cov[x * n + y] = cov[y * n + x] = -0.0;
    apart("negative zeros", x, y, cov, n);
  }
  {  // An overflowing coefficient: step c's coefficient of b is 1.7e308 / 0.6 = inf, and
    // 0 * inf is NaN in the orientation of x, which the full square skips.
    const std::size_t n = 34, a = 0, b = 1, c = 2, x = 33;
    V cov(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
    cov[a * n + c] = cov[c * n + a] = 0.8;
    cov[b * n + c] = cov[c * n + b] = 1.7e308;
    cov[b * n + x] = cov[x * n + b] = 0.3;
    apart("overflow", x, b, cov, n);
    out.back().upper[a] = 0.001;
    out.back().upper[c] = 0.005;
  }
  return out;
}

bool same(const V& x, const V& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::bit_cast<std::uint64_t>(x[i]) != std::bit_cast<std::uint64_t>(y[i])) return false;
  return true;
}

void expect_same(const Factor& x, const Factor& y, const std::string& name) {
  EXPECT_EQ(x.variables, y.variables) << name;
  EXPECT_EQ(x.rank, y.rank) << name;
  EXPECT_EQ(x.infeasible, y.infeasible) << name;
  EXPECT_EQ(x.independent, y.independent) << name;
  EXPECT_EQ(x.order, y.order) << name;
  EXPECT_TRUE(same(x.coefficients, y.coefficients)) << name;
  EXPECT_TRUE(same(x.lower, y.lower)) << name;
  EXPECT_TRUE(same(x.upper, y.upper)) << name;
  EXPECT_TRUE(same(x.pivot, y.pivot)) << name;
  EXPECT_TRUE(same(x.start, y.start)) << name;
  EXPECT_TRUE(same(x.extra_coefficients, y.extra_coefficients)) << name;
  EXPECT_EQ(x.extras_begin, y.extras_begin) << name;
  ASSERT_EQ(x.extras.size(), y.extras.size()) << name;
  for (std::size_t e = 0; e < x.extras.size(); ++e) {
    EXPECT_EQ(x.extras[e].step, y.extras[e].step) << name;
    EXPECT_EQ(x.extras[e].variable, y.extras[e].variable) << name;
    EXPECT_EQ(x.extras[e].coefficients, y.extras[e].coefficients) << name;
    EXPECT_TRUE(
        same({x.extras[e].lower, x.extras[e].upper}, {y.extras[e].lower, y.extras[e].upper}))
        << name;
  }
}

TEST(Factor, OneTriangleGivesTheBitsOfTheFullSquare) {
  FactorScratch scratch;  // shared, as a problem's workspace is: warm arrays must not leak
  for (const Case& c : cases()) {
    const ProblemView p{c.lower, c.upper, c.cov};
    Factor full, checked, plain;
    for (double shift : {1e-10, 0.0}) {
      const bool full_ok = factorize_full_square(p, full, scratch, shift);
      const bool ok = factorize_checked(p, checked, scratch, shift);
      EXPECT_EQ(ok, full_ok) << c.name << " shift " << shift;
      expect_same(checked, full, c.name);
    }
    factorize(p, plain, scratch);
    expect_same(plain, full, c.name);
  }
}

// The table reaches what it is meant to: deterministic variables, infeasible constants, the
// refused matrix and the singular edge, so that equal bits are not equal emptiness.
TEST(Factor, CasesReachTheBuildersPaths) {
  FactorScratch scratch;
  Factor f;
  for (const Case& c : cases()) {
    const bool ok = factorize_checked(ProblemView{c.lower, c.upper, c.cov}, f, scratch, 1e-10);
    // The rank of a singular matrix, up to one step that rounding leaves above the floor.
    if (c.name == "rank 3 of 40") {
      EXPECT_TRUE(f.rank == 3 || f.rank == 4) << f.rank;
    } else if (c.name == "rank 20 of 70") {
      EXPECT_TRUE(f.rank == 20 || f.rank == 21) << f.rank;
    } else if (c.name == "constants") {
      EXPECT_TRUE(f.infeasible);
    } else if (c.name == "constants inside") {
      EXPECT_FALSE(f.infeasible);
      EXPECT_EQ(f.rank, 34u);
    } else if (c.name == "equicorrelated -0.100000") {
      EXPECT_FALSE(ok);
    } else if (c.name.starts_with("dense")) {
      EXPECT_TRUE(ok) << c.name;
      EXPECT_EQ(f.rank, c.lower.size()) << c.name;
    }
    if (c.name.starts_with("rank")) {
      EXPECT_EQ(f.rank + f.extras.size(), c.lower.size());
    }
  }
}

}  // namespace
}  // namespace tavolimbra::lattice
