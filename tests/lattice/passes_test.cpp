// The pass sizes of the randomized estimators: the growth that the error predicts, in sizes of
// 2^k and 3 2^(k-1) points per randomization, whole blocks where the caller asks for them, cut
// by the budget and the point set; and the driver's runs ending on those sizes.
#include "lattice/passes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "lattice/lattice.hpp"
#include "support/fixtures.hpp"

namespace tavolimbra::lattice {
namespace {

constexpr std::int64_t no_budget = std::numeric_limits<std::int64_t>::max();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(PassSizes, HalfLevelsAreThePowersOfTwoAndThreeHalvesOfThem) {
  const std::vector<std::pair<int, std::uint64_t>> sizes{
      {6, 8}, {7, 12}, {14, 128}, {15, 192}, {16, 256}, {17, 384}, {21, 1536}, {64, 1ull << 32}};
  for (const auto& [h, points] : sizes) EXPECT_EQ(half_level_points(h), points) << h;
}

TEST(PassSizes, NextPassIsThePredictedSizeWithinBlocksBudgetAndPointSet) {
  // Expected: the smallest size of at least (error / tolerance)^(1 / rate) 1.1 times the
  // points that is allowed, as half levels added.
  struct Case {
    const char* what;
    double ratio, rate;  // error / tolerance (tolerance 1e-4) and the convergence rate
    PassState state;
    int grow;
  };
  const Case cases[] = {
      {"just missed at 128: 192 is half a block, so 256",
       1.05,
       1.5,
       {14, 128, 16, 2048, no_budget, 32, 128},
       2},
      {"256 to 384 (335 needed)", 1.3, 1.5, {16, 256, 16, 6144, no_budget, 32, 128}, 1},
      {"384 to 512 (503 needed)", 1.3, 1.5, {17, 384, 16, 6144, no_budget, 32, 128}, 1},
      {"512 to 1536 (1172 needed)", 3.0, 1.5, {18, 512, 16, 8192, no_budget, 32, 128}, 3},
      {"at most a factor 2^8", 1e6, 1.5, {18, 512, 16, 8192, no_budget, 32, 128}, 16},
      {"the budget stops at 1024", 3.0, 1.5, {18, 512, 16, 8192, 16384, 32, 128}, 2},
      {"no pass fits the budget", 3.0, 1.5, {18, 512, 16, 8192, 8192 + 4080, 32, 128}, 0},
      {"the point set ends at 2^32", 1e6, 1.5, {62, 1ull << 31, 16, 0, no_budget, 32, 128}, 2},
      {"the point set has ended", 1e6, 1.5, {64, 1ull << 32, 16, 0, no_budget, 32, 128}, 0},
      {"no block: 8 to 12 at rate 1 (9.2 needed)", 1.05, 1.0, {6, 8, 12, 96, no_budget, 32, 1}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_pass_growth(c.ratio * 1e-4, 1e-4, c.rate, c.state), c.grow) << c.what;
  }
  // No tolerance to aim at, or no finite error: the most, within the budget.
  const PassState at512{18, 512, 16, 8192, no_budget, 32, 128};
  EXPECT_EQ(next_pass_growth(1e-3, 0.0, 1.5, at512), 16);
  EXPECT_EQ(next_pass_growth(nan, 1e-4, 1.5, at512), 16);
  EXPECT_EQ(next_pass_growth(std::numeric_limits<double>::infinity(), 1e-4, 1.5,
                             {18, 512, 16, 8192, 8192 + 16 * 2560, 32, 128}),
            5);  // 3072 points
}

// Every run of the driver ends on a size of the sequence in whole blocks, and the sizes
// between the powers of two are used.
TEST(PassSizes, DriverRunsEndOnHalfLevels) {
  bool between = false, half_block = false;
  for (std::size_t n : {5, 10, 30}) {
    const std::vector<double> lower(n, -inf), upper(n, 0.0),
        cov = tavolimbra::testing::equicorrelated(n, 0.5);
    for (double tol : {1e-3, 4e-4, 2e-4, 1e-4, 5e-5, 2e-5}) {
      Options o;
      o.abs_tol = tol;
      Workspace ws;
      const Result r = probability(ProblemView{lower, upper, cov, inf}, o, ws);
      ASSERT_EQ(r.status, Status::converged) << n << " " << tol;
      ASSERT_EQ(r.evaluations % shift_count, 0);
      const auto points = static_cast<std::uint64_t>(r.evaluations / shift_count);
      EXPECT_EQ(points % pass_points_multiple, 0u) << n << " " << tol;
      half_block = half_block || points % point_block != 0;
      const bool power = std::has_single_bit(points);
      EXPECT_TRUE(power || (points % 3 == 0 && std::has_single_bit(points / 3))) << points;
      between = between || !power;
      EXPECT_LE(std::fabs(r.value - 1.0 / static_cast<double>(n + 1)), 3.0 * r.error) << n;
    }
  }
  EXPECT_TRUE(between);
  EXPECT_TRUE(half_block);  // a pass of half a block (128 to 192 points) was run
}

}  // namespace
}  // namespace tavolimbra::lattice
