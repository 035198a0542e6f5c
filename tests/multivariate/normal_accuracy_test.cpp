// Accuracy of the normal driver against independent references: one-factor correlations by
// a high-precision one-dimensional integral (tests/reference/mvn_one_factor.py), and the
// orthant closed forms. Prints, per dimension, the share of calls with status 0, the share
// whose true error is within errest, the worst true error and the time per call.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <vector>

#include "support/reference.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

struct Outcome {
  double value, errest;
  int status;
  double seconds;
};

Outcome sadmvn(int n, const double* lower, const double* upper, const int* kinds,
               const double* corr, int maxcalls, double abstol, double reltol) {
  Outcome o;
  const auto start = std::chrono::steady_clock::now();
  sadmvn_(&n, lower, upper, kinds, corr, &maxcalls, &abstol, &reltol, &o.errest, &o.value,
          &o.status);
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return o;
}

struct DimensionReport {
  int calls = 0, status0 = 0, within_errest = 0;
  double worst_error = 0.0, seconds = 0.0;
};

// Budget: wherever the driver reports status 0, the true error is within the requested
// tolerance max(abstol, reltol * |probability|).
TEST(NormalAccuracySlow, OneFactorCorrelationsMeetTheirTolerancesWhereverStatusIsZero) {
  const auto table = tavolimbra::testing::read_reference("mvn_one_factor.csv");
  const int max_n = 20;
  const int col_n = table.column("n"), col_lambda = table.column("lambda1"),
            col_lower = table.column("lower1"), col_upper = table.column("upper1"),
            col_kind = table.column("kind1"), col_abstol = table.column("abstol"),
            col_reltol = table.column("reltol"), col_maxcalls = table.column("maxcalls"),
            col_p = table.column("probability");
  ASSERT_GE(table.rows.size(), 100u);
  std::map<int, DimensionReport> report;
  int misses = 0, converged = 0;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    const int n = static_cast<int>(row[col_n]);
    ASSERT_LE(n, max_n);
    double lambda[max_n], lower[max_n], upper[max_n];
    int kinds[max_n];
    for (int i = 0; i < n; ++i) {
      lambda[i] = row[col_lambda + i];
      lower[i] = row[col_lower + i];
      upper[i] = row[col_upper + i];
      kinds[i] = static_cast<int>(row[col_kind + i]);
    }
    std::vector<double> corr;
    for (int i = 1; i < n; ++i)
      for (int j = 0; j < i; ++j) corr.push_back(lambda[i] * lambda[j]);  // exact products
    const double abstol = row[col_abstol], reltol = row[col_reltol];
    const double p = row[col_p];
    const Outcome o = sadmvn(n, lower, upper, kinds, corr.data(),
                             static_cast<int>(row[col_maxcalls]), abstol, reltol);
    const double error = std::fabs(o.value - p);
    const double tolerance = std::fmax(abstol, reltol * p);
    DimensionReport& d = report[n];
    ++d.calls;
    d.seconds += o.seconds;
    if (o.status == 0) {
      ++d.status0;
      ++converged;
    }
    if (error <= o.errest) ++d.within_errest;
    if (error > d.worst_error) d.worst_error = error;
    if (o.status == 0 && error > tolerance) {
      ++misses;
      ADD_FAILURE() << "row " << r + 1 << " (n = " << n << "): value " << o.value << " reference "
                    << p << " error " << error << " errest " << o.errest << " tolerance "
                    << tolerance;
    }
    EXPECT_LE(o.status, 1) << "row " << r + 1;
  }
  std::printf("%3s %7s %10s %12s %12s %12s\n", "n", "calls", "status 0", "err<=errest",
              "worst error", "ms per call");
  for (const auto& [n, d] : report)
    std::printf("%3d %7d %9.0f%% %11.0f%% %12.2e %12.3f\n", n, d.calls, 100.0 * d.status0 / d.calls,
                100.0 * d.within_errest / d.calls, d.worst_error, 1e3 * d.seconds / d.calls);
  EXPECT_EQ(misses, 0);
  // A driver that gives up (status 1) on many rows would pass the check above: at least 90%
  // of the rows reach their tolerance within their budgets (about 96% do).
  EXPECT_GE(10 * converged, 9 * static_cast<int>(table.rows.size()))
      << converged << " of " << table.rows.size() << " rows with status 0";
}

// All correlations 1/2 and every upper limit 0: the orthant probability is exactly
// 1/(n + 1) (X_i = (Z_0 + Z_i)/sqrt 2, the probability that Z_0 is the largest of n + 1).
// Budget: the tolerance 1e-4 wherever status is 0. (At 1e-5 the estimate turns optimistic
// for this problem in 8 and 9 variables.)
TEST(NormalAccuracySlow, EquicorrelatedOrthantIsOneOverNPlusOne) {
  for (int n = 3; n <= 20; ++n) {
    const std::vector<double> lower(n, 0.0), upper(n, 0.0), corr(n * (n - 1) / 2, 0.5);
    const std::vector<int> kinds(n, 0);
    const double abstol = 1e-4;
    const Outcome o =
        sadmvn(n, lower.data(), upper.data(), kinds.data(), corr.data(), 500000, abstol, 0);
    const double error = std::fabs(o.value - 1.0 / (n + 1));
    if (n <= 10) {
      EXPECT_EQ(o.status, 0) << "n = " << n;
    }
    if (o.status == 0) {
      EXPECT_LE(error, abstol) << "n = " << n << " value " << o.value << " errest " << o.errest;
    }
    std::printf("orthant n = %2d: status %d error %.2e errest %.2e %.3f ms\n", n, o.status, error,
                o.errest, 1e3 * o.seconds);
  }
}

// Trivariate orthant: 1/8 + (asin r12 + asin r13 + asin r23)/(4 pi), for upper and for
// lower orthants (the same by symmetry).
TEST(NormalAccuracy, TrivariateOrthantClosedForm) {
  const double cases[][3] = {{0.5, 0.5, 0.5},      {-0.25, 0.375, 0.125},     {0.875, 0.75, 0.625},
                             {-0.5, -0.375, 0.25}, {0.9375, -0.875, -0.8125}, {0, 0, 0.96875}};
  for (const auto& r : cases) {
    const double expected =
        0.125 + (std::asin(r[0]) + std::asin(r[1]) + std::asin(r[2])) / (4 * std::numbers::pi);
    const double zero[3] = {0, 0, 0};
    for (int kind : {0, 1}) {
      const int kinds[3] = {kind, kind, kind};
      const double abstol = 1e-7;
      const Outcome o = sadmvn(3, zero, zero, kinds, r, 1000000, abstol, 0);
      EXPECT_EQ(o.status, 0) << r[0] << " " << r[1] << " " << r[2];
      EXPECT_NEAR(o.value, expected, abstol)
          << r[0] << " " << r[1] << " " << r[2] << " errest " << o.errest;
    }
  }
}

}  // namespace
