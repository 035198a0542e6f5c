// The lattice driver's branch-free Phi and Phi^{-1} against mpmath (lattice_kernels.csv), and
// the pack form against the double form bit for bit.
#include "lattice/kernels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lattice/lattice.hpp"
#include "support/reference.hpp"

namespace tavolimbra::lattice {
namespace {

// Relative error budgets: Phi in the body (z >= -10), Phi in the far tail, where exp keeps
// its relative accuracy but the series argument carries a rounding of |z|/sqrt(2), and
// Phi^{-1} (its rationals' own accuracy is about 1e-16).
constexpr double phi_body_budget = 2e-15;
constexpr double phi_tail_budget = 4e-15;
constexpr double phi_inverse_budget = 2e-15;

TEST(LatticeKernels, PhiAndItsInverseMatchMpmath) {
  const auto table = testing::read_reference("lattice_kernels.csv");
  double worst[3] = {0, 0, 0};
  double worst_x[3] = {0, 0, 0};
  for (const auto& row : table.rows) {
    const int kind = static_cast<int>(row[0]);
    const double x = row[1], ref = row[2];
    const double got = kind == 0 ? phi(x) : phi_inverse(x);
    if (kind == 0 && x <= -37.5) {  // subnormal Phi is returned as 0
      EXPECT_EQ(got, 0.0) << x;
      EXPECT_LT(ref, 1e-307) << x;
      continue;
    }
    const double err = std::fabs(got - ref) / std::fabs(ref);
    const int slot = kind == 1 ? 2 : (x >= -10.0 ? 0 : 1);
    if (err > worst[slot]) {
      worst[slot] = err;
      worst_x[slot] = x;
    }
  }
  std::printf(
      "worst relative errors: Phi body %.3g (z = %g), tail %.3g (z = %g), Phi^-1 %.3g (p = %g)\n",
      worst[0], worst_x[0], worst[1], worst_x[1], worst[2], worst_x[2]);
  EXPECT_LE(worst[0], phi_body_budget) << "Phi worst at z = " << worst_x[0];
  EXPECT_LE(worst[1], phi_tail_budget) << "Phi worst at z = " << worst_x[1];
  EXPECT_LE(worst[2], phi_inverse_budget) << "Phi^-1 worst at p = " << worst_x[2];
  EXPECT_GT(table.rows.size(), 1500u);
}

TEST(LatticeKernels, EndsAndSpecialValues) {
  EXPECT_EQ(phi(0.0), 0.5);
  EXPECT_EQ(phi(-inf), 0.0);
  EXPECT_EQ(phi(inf), 1.0);
  EXPECT_EQ(phi(-40.0), 0.0);
  EXPECT_TRUE(std::isnan(phi(std::nan(""))));
  EXPECT_EQ(phi_inverse(0.5), 0.0);
  // Clamped ends stay finite, so a drawn point never becomes infinite.
  EXPECT_TRUE(std::isfinite(phi_inverse(0.0)));
  EXPECT_TRUE(std::isfinite(phi_inverse(1.0)));
  EXPECT_LT(phi_inverse(0.0), -37.0);
  EXPECT_GT(phi_inverse(1.0), 8.0);
}

TEST(LatticeKernels, PacksGiveTheBitsOfSingleValues) {
  double z[pack_lanes] = {-37.5, -9.25, -1.0 / 3.0, 0.0, 1e-300, 2.75, 8.0, -inf};
  double p[pack_lanes] = {1e-300, 3e-17, 0.02, 0.4, 0.5, 0.75, 0.98, 1.0 - 0x1p-53};
  Pack zp, pp;
  std::memcpy(&zp, z, sizeof zp);
  std::memcpy(&pp, p, sizeof pp);
  const Pack a = phi(zp), b = phi_inverse(pp);
  for (int i = 0; i < pack_lanes; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(phi(z[i]))) << i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(b[i]), std::bit_cast<std::uint64_t>(phi_inverse(p[i])))
        << i;
  }
}

}  // namespace
}  // namespace tavolimbra::lattice
