// The point sampler: scrambled Sobol' points keep the net structure of the sequence (every
// elementary interval of volume 2^-m holds one of the first 2^m points), lie inside (0, 1),
// do not depend on how a range of points is split into calls, and differ between
// randomizations and seeds; the lattice kinds give the embedded rules' point sets.
#include "lattice/point_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

using tavolimbra::lattice::PointKind;
using tavolimbra::lattice::PointSet;

std::vector<double> coordinate(const PointSet& s, std::size_t r, std::size_t c, int count) {
  std::vector<double> w(static_cast<std::size_t>(count));
  s.fill(r, c, 0, count, w.data());
  return w;
}

TEST(PointSet, ScrambledSobolPointsStratifyEveryCoordinateAndTheFirstPair) {
  PointSet s;
  s.prepare(PointKind::sobol, 3700, 2, 7);
  constexpr int m = 10, count = 1 << m;
  for (std::size_t c : {0, 1, 2, 17, 1000, 3666}) {
    const auto w = coordinate(s, 1, c, count);
    std::set<long> cells;
    for (double x : w) {
      ASSERT_GT(x, 0.0);
      ASSERT_LT(x, 1.0);
      cells.insert(static_cast<long>(std::floor(x * count)));
    }
    EXPECT_EQ(cells.size(), static_cast<std::size_t>(count)) << "coordinate " << c;
  }
  // Coordinates 0 and 1 form a (0, m, 2)-net: each box of 2^a by 2^(m-a) cells holds one point.
  const auto x = coordinate(s, 0, 0, count), y = coordinate(s, 0, 1, count);
  for (int a = 0; a <= m; ++a) {
    std::set<long> boxes;
    for (int p = 0; p < count; ++p) {
      const long i = static_cast<long>(std::floor(x[p] * (1 << a)));
      const long j = static_cast<long>(std::floor(y[p] * (1 << (m - a))));
      boxes.insert(i * (1L << (m - a)) + j);
    }
    EXPECT_EQ(boxes.size(), static_cast<std::size_t>(count)) << "a = " << a;
  }
  // Beyond the table the coordinates are uniform numbers in (0, 1).
  const auto u = coordinate(s, 0, 3699, 256);
  EXPECT_TRUE(std::all_of(u.begin(), u.end(), [](double v) { return v > 0.0 && v < 1.0; }));
}

TEST(PointSet, PointsDoNotDependOnHowARangeIsSplit) {
  for (PointKind kind : {PointKind::sobol, PointKind::lattice, PointKind::richtmyer}) {
    PointSet s;
    s.prepare(kind, 5, 3, 11);
    std::vector<double> whole(640), parts(640);
    s.fill(2, 4, 384, 640, whole.data());
    s.fill(2, 4, 384, 128, parts.data());
    s.fill(2, 4, 512, 512, parts.data() + 128);
    EXPECT_EQ(whole, parts) << static_cast<int>(kind);
    // More randomizations later keep the earlier ones.
    s.prepare(kind, 5, 6, 11);
    s.fill(2, 4, 384, 640, parts.data());
    EXPECT_EQ(whole, parts) << static_cast<int>(kind);
  }
}

TEST(PointSet, RandomizationsAndSeedsDiffer) {
  PointSet a, b;
  a.prepare(PointKind::sobol, 3, 2, 1);
  b.prepare(PointKind::sobol, 3, 2, 2);
  EXPECT_NE(coordinate(a, 0, 2, 64), coordinate(a, 1, 2, 64));
  EXPECT_NE(coordinate(a, 0, 2, 64), coordinate(b, 0, 2, 64));
}

TEST(PointSet, NeighbouringSeedsShareNoRandomization) {
  // Every randomization of seeds s and s + 1 differs from every other one, in a scrambled
  // coordinate, in one past the table (independent uniforms) and in a lattice shift: a user
  // who averages over seeds or checks one seed against the next gets independent estimates.
  // (Streams once counted from the seed itself, so that seed s + 1's randomization r was
  // seed s's randomization r + 1.)
  constexpr std::size_t k = 12;
  const std::size_t beyond = PointSet::sobol_coordinates;
  for (std::uint64_t seed : {0ull, 7ull, 1000ull}) {
    PointSet a, b, la, lb;
    a.prepare(PointKind::sobol, beyond + 1, k, seed);
    b.prepare(PointKind::sobol, beyond + 1, k, seed + 1);
    la.prepare(PointKind::lattice, 3, k, seed);
    lb.prepare(PointKind::lattice, 3, k, seed + 1);
    std::set<std::vector<double>> seen;
    std::size_t sets = 0;
    for (const PointSet* s : {&a, &b}) {
      for (std::size_t r = 0; r < k; ++r) {
        for (std::size_t c : {std::size_t{2}, beyond}) {
          std::vector<double> w = coordinate(*s, r, c, 16);
          w.push_back(static_cast<double>(c));
          seen.insert(std::move(w));
          ++sets;
        }
      }
    }
    for (const PointSet* s : {&la, &lb}) {
      for (std::size_t r = 0; r < k; ++r) {
        seen.insert(coordinate(*s, r, 1, 1));
        ++sets;
      }
    }
    EXPECT_EQ(seen.size(), sets) << seed;
  }
}

TEST(PointSet, TheFirstPointsOfTheLatticeAreItsEmbeddedRule) {
  // The first 2^m points are the shifted rule frac(k z / 2^m + d): one point in each cell
  // of width 2^-m. The tent folds x and 1 - x together, so each cell of width 2^-(m-1) of
  // the folded values holds exactly two points.
  PointSet s;
  s.prepare(PointKind::lattice, 4, 1, 3);
  constexpr int m = 8, count = 1 << m;
  const auto w = coordinate(s, 0, 3, count);
  std::vector<int> cells(count / 2, 0);
  for (double x : w) ++cells[static_cast<std::size_t>(std::floor(x * (count / 2)))];
  EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](int k) { return k == 2; }));
}

}  // namespace
