// The lattice driver on one-factor problems (rho_ij = lambda_i lambda_j) against mpmath
// quadrature (lattice_one_factor.csv from lattice_one_factor.py): normal and Student t,
// n from 3 to 1000, orthants and rectangles, tiny probabilities with a relative tolerance.
// Over four seeds (the default and the next three: independent randomizations) the tolerance must
// be met and the reported error must cover the true error on at least 99% of the runs, and no run
// may miss its tolerance by more than a factor 3. About 3 s of CPU, hence the slow label.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "lattice/lattice.hpp"
#include "support/reference.hpp"

namespace tavolimbra::lattice {
namespace {

struct OneFactor {
  std::vector<double> lower, upper, cov;
  double nu = inf;
};

// The same doubles as the generator builds from the row's parameters.
OneFactor build(const std::vector<double>& row) {
  const double nu = row[1];
  const auto n = static_cast<std::size_t>(row[2]);
  const double l0 = row[3], l1 = row[4], a0 = row[5], a1 = row[6], b0 = row[7], b1 = row[8];
  OneFactor p;
  p.nu = nu;
  std::vector<double> lambda(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double k = static_cast<double>(i + 1);
    const double u = std::fmod(k * 0.6180339887498949, 1.0);
    const double v = std::fmod(k * 0.41421356237309515, 1.0);
    const double w = std::fmod(k * 0.7320508075688772, 1.0);
    lambda[i] = l0 + l1 * u;
    p.upper.push_back(b0 + b1 * v);
    p.lower.push_back(a0 == -inf ? -inf : a0 + a1 * w);
  }
  p.cov.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) p.cov[i * n + j] = i == j ? 1.0 : lambda[i] * lambda[j];
  return p;
}

TEST(LatticeOneFactorSlow, MeetsTolerancesAndTheErrorCoversTheTruth) {
  const auto table = testing::read_reference("lattice_one_factor.csv");
  ASSERT_GE(table.rows.size(), 100u);
  Workspace ws;
  std::size_t covered = 0, met = 0, deep_runs = 0, runs = 0;
  constexpr double deep_tail = 1e-30;
  double worst_ratio = 0.0;
  std::size_t worst_row = 0;
  for (std::size_t run = 0; run < 4 * table.rows.size(); ++run) {
    const std::size_t r = run % table.rows.size();
    const auto& row = table.rows[r];
    const OneFactor p = build(row);
    Options o;
    o.abs_tol = row[9];
    o.rel_tol = row[10];
    o.max_evaluations = 50'000'000;
    o.seed = default_seed + run / table.rows.size();
    const double ref = row[11];
    const Result res = probability(ProblemView{p.lower, p.upper, p.cov, p.nu}, o, ws);
    const double true_error = std::fabs(res.value - ref);
    const double tolerance = std::max(o.abs_tol, o.rel_tol * ref);
    EXPECT_EQ(res.status, Status::converged) << "row " << r << " seed " << o.seed;
    // No gross miss anywhere.
    EXPECT_LE(true_error, 3.0 * tolerance) << "row " << r << " seed " << o.seed;
    if (ref < deep_tail) {
      // Far-tail rows (down to 1.9e-298) are dominated by rare points, where the spread of
      // the shifts is a less reliable error: they are held to the factor 3 above and to a
      // nonzero error (its square once underflowed to 0), not counted in the coverage.
      EXPECT_GT(res.error, 0.0) << "row " << r;
      std::printf("far-tail row %zu seed %llu: true error / error %.3g\n", r,
                  static_cast<unsigned long long>(o.seed), true_error / res.error);
      ++deep_runs;
      continue;
    }
    ++runs;
    if (true_error <= tolerance) ++met;
    if (true_error <= res.error) ++covered;
    const double ratio = true_error / std::max(res.error, 1e-300);
    if (ratio > worst_ratio) {
      worst_ratio = ratio;
      worst_row = r;
    }
  }
  std::printf(
      "%zu runs (and %zu far-tail runs): tolerance met on %zu, error covers the truth "
      "on %zu; worst true/error ratio %.3g (row %zu)\n",
      runs, deep_runs, met, covered, worst_ratio, worst_row);
  EXPECT_EQ(deep_runs, 8u);
  EXPECT_GE(static_cast<double>(met), 0.99 * static_cast<double>(runs));
  EXPECT_GE(static_cast<double>(covered), 0.99 * static_cast<double>(runs));
}

}  // namespace
}  // namespace tavolimbra::lattice
