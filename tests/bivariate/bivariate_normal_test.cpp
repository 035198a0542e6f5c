// Bivariate normal quadrants and rectangles, both families (phi_ and mvphi_), against
// high-precision integrals (tests/reference/bivariate_normal_*.py) and exact identities.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "support/reference.hpp"
#include "tavolimbra/tavolimbra.h"
#include "worst_row.hpp"

namespace {

using tavolimbra::testing::read_reference;
using tavolimbra::testing::WorstRow;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Family {
  const char* name;
  double (*quadrant)(const double*, const double*, const double*);
  double (*rectangle)(const double*, const double*, const int*, const double*);
  double (*phi)(const double*);
};

const Family families[] = {{"bvnu_/bvn_ (phi_)", bvnu_, bvn_, phi_},
                           {"mvbvu_/mvbvn_ (mvphi_)", mvbvu_, mvbvn_, mvphi_}};

double quadrant(const Family& f, double h, double k, double rho) {
  return f.quadrant(&h, &k, &rho);
}
double phi(const Family& f, double z) { return f.phi(&z); }

// Absolute error budget of a quadrant or rectangle value.
constexpr double budget = 1e-15;

TEST(BivariateNormal, QuadrantsMatchHighPrecisionIntegrals) {
  const auto table = read_reference("bivariate_normal_quadrant.csv");
  ASSERT_GT(table.rows.size(), 400u);
  const int ch = table.column("h"), ck = table.column("k"), cr = table.column("rho"),
            cv = table.column("upper");
  for (const Family& f : families) {
    WorstRow worst;
    for (const auto& row : table.rows) {
      const double got = quadrant(f, row[ch], row[ck], row[cr]);
      worst.add(std::fabs(got - row[cv]), [&] {
        return "h=" + std::to_string(row[ch]) + " k=" + std::to_string(row[ck]) +
               " rho=" + std::to_string(row[cr]) + " got " + std::to_string(got);
      });
    }
    EXPECT_LE(worst.error, budget) << f.name << " worst row: " << worst.row;
  }
}

TEST(BivariateNormal, ExactValuesAtZeroAndPerfectCorrelation) {
  const double limits[][2] = {{0.0, 0.0}, {0.5, -1.25}, {-2.0, 3.5}, {1.5, 1.5}, {-7.5, -8.0}};
  for (const Family& f : families) {
    for (const auto& hk : limits) {
      const double h = hk[0], k = hk[1];
      SCOPED_TRACE(std::string(f.name) + " h=" + std::to_string(h) + " k=" + std::to_string(k));
      EXPECT_EQ(quadrant(f, h, k, 0.0), phi(f, -h) * phi(f, -k));
      const double comonotone = phi(f, -std::fmax(h, k));
      const double antithetic = std::fmax(0.0, phi(f, -h) - phi(f, k));
      EXPECT_EQ(quadrant(f, h, k, 1.0), comonotone);
      EXPECT_EQ(quadrant(f, h, k, -1.0), antithetic);
      // Beyond perfect correlation: the value of the same sign.
      EXPECT_EQ(quadrant(f, h, k, 1.5), comonotone);
      EXPECT_EQ(quadrant(f, h, k, -1.0000001), antithetic);
    }
  }
}

TEST(BivariateNormal, InfiniteAndNanLimitsOfAQuadrant) {
  // Beyond 40 the normal tail underflows, so huge finite limits give the infinite ones' values;
  // for |rho| >= 0.925 the correction would otherwise turn such limits into 0 * inf = NaN
  // (at h = -200, k = 200, rho = 0.93 already).
  for (const Family& f : families) {
    for (double far : {inf, 1e300, 1e10, 200.0, 40.5}) {
      for (double rho : {0.0, 0.6, -0.97, 0.93}) {
        SCOPED_TRACE(std::string(f.name) + " far=" + std::to_string(far) +
                     " rho=" + std::to_string(rho));
        EXPECT_EQ(quadrant(f, far, 0.5, rho), 0.0);
        EXPECT_EQ(quadrant(f, -1.0, far, rho), 0.0);
        EXPECT_EQ(quadrant(f, -far, 0.5, rho), phi(f, -0.5));
        EXPECT_EQ(quadrant(f, 1.25, -far, rho), phi(f, -1.25));
        EXPECT_EQ(quadrant(f, -far, -far, rho), 1.0);
        EXPECT_EQ(quadrant(f, -far, far, rho), 0.0);
        EXPECT_TRUE(std::isnan(quadrant(f, nan, 0.5, rho)));
        EXPECT_TRUE(std::isnan(quadrant(f, -far, nan, rho)));
      }
    }
    // A NaN correlation reaches the branch for |rho| near 1 and must not pick a sign there.
    EXPECT_TRUE(std::isnan(quadrant(f, 0.5, 0.5, nan)));
  }
}

TEST(BivariateNormal, RectanglesMatchHighPrecisionIntegrals) {
  // Limits a code leaves unread are NaN in the table; a routine that read one would return NaN.
  const auto table = read_reference("bivariate_normal_rectangle.csv");
  ASSERT_GT(table.rows.size(), 400u);
  const int c1 = table.column("kind1"), c2 = table.column("kind2"), cl1 = table.column("l1"),
            cl2 = table.column("l2"), cu1 = table.column("u1"), cu2 = table.column("u2"),
            cr = table.column("rho"), cv = table.column("value");
  int listed = 0, other = 0;
  for (const Family& f : families) {
    WorstRow worst;
    for (const auto& row : table.rows) {
      const int kinds[2] = {static_cast<int>(row[c1]), static_cast<int>(row[c2])};
      const double lower[2] = {row[cl1], row[cl2]};
      const double upper[2] = {row[cu1], row[cu2]};
      const double rho = row[cr];
      const double got = f.rectangle(lower, upper, kinds, &rho);
      const bool is_listed = kinds[0] >= 0 && kinds[0] <= 2 && kinds[1] >= 0 && kinds[1] <= 2;
      // mvbvn_ gives 1 for a pair outside the nine; bvn_ gives the probability of the region.
      const double want = (!is_listed && f.rectangle == mvbvn_) ? 1.0 : row[cv];
      (is_listed ? listed : other)++;
      worst.add(std::fabs(got - want), [&] {
        return "kinds " + std::to_string(kinds[0]) + "," + std::to_string(kinds[1]) +
               " rho=" + std::to_string(rho) + " got " + std::to_string(got) + " want " +
               std::to_string(want);
      });
    }
    EXPECT_LE(worst.error, budget) << f.name << " worst row: " << worst.row;
  }
  EXPECT_GT(listed, 0);
  EXPECT_GT(other, 0);
}

TEST(BivariateNormal, ChebyshevRectangleIsOneOutsideTheNinePairs) {
  const double lower[2] = {-0.5, 0.25};
  const double upper[2] = {1.0, 2.0};
  const double rho = 0.4;
  for (const auto& kinds : {std::array<int, 2>{-1, 2}, {2, -1}, {3, 0}, {0, 3}, {-1, -1}, {7, 7}})
    EXPECT_EQ(mvbvn_(lower, upper, kinds.data(), &rho), 1.0) << kinds[0] << "," << kinds[1];
}

}  // namespace
