// The point sampler: scrambled Sobol' points keep the net structure of the sequence (every
// elementary interval of volume 2^-m holds one of the first 2^m points), lie inside (0, 1),
// do not depend on how a range of points is split into calls, and differ between
// randomizations and seeds, and are the documented construction's bits however the set was
// prepared and extended; the lattice kinds give the embedded rules' point sets.
#include "lattice/point_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <boost/random/sobol.hpp>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "numerics/simd_targets.hpp"
// After simd_targets.hpp, so that the list of compiled instruction sets is the library's.
#include "hwy/targets.h"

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

// Scrambled Sobol' points computed the plain way: the unscrambled point of index i is the
// XOR of the direction numbers of gray(i)'s set bits (taken from Boost's Sobol' engine, whose
// k-th point is index k + 1: v_b = P(2^b) ^ P(2^b - 1)), then the randomization's lower
// triangular matrix is applied to its digits and the digital shift added; the double is the
// 32 digits followed by 21 bits of the shift and a final 1 bit. Past the table: uniforms.
class SobolReference {
 public:
  explicit SobolReference(std::size_t dims) : v_(std::min(dims, PointSet::sobol_coordinates)) {
    boost::random::sobol_engine<std::uint32_t, 32> engine(v_.size());
    std::vector<std::uint32_t> previous(v_.size(), 0u), point(v_.size());
    for (int b = 0; b < 32; ++b) {
      const std::uint32_t i = std::uint32_t{1} << b;
      if (b > 0) {
        engine.seed(i - 2);
        for (auto& x : previous) x = engine();
      }
      engine.seed(i - 1);
      for (auto& x : point) x = engine();
      for (std::size_t c = 0; c < v_.size(); ++c) v_[c][b] = point[c] ^ previous[c];
    }
  }

  double operator()(std::uint64_t seed, std::size_t r, std::size_t c, std::uint64_t i) const {
    using tavolimbra::lattice::random_word;
    using tavolimbra::lattice::splitmix64;
    if (c >= v_.size()) {
      const std::uint64_t stream =
          splitmix64(tavolimbra::lattice::seed_key(seed) + tavolimbra::lattice::uniform_stream + r);
      return static_cast<double>((splitmix64(stream + (i << 32) + c) >> 11) | 1u) * 0x1p-53;
    }
    const std::uint64_t gray = i ^ (i >> 1);
    std::uint32_t x = 0;
    for (int b = 0; b < 32; ++b) {
      if ((gray >> b) & 1u) x ^= v_[c][b];
    }
    std::uint32_t y = 0;
    for (int j = 0; j < 32; ++j) {
      if (((x >> (31 - j)) & 1u) == 0) continue;
      const std::uint32_t digit = std::uint32_t{1} << (31 - j);
      const auto bits = static_cast<std::uint32_t>(
          random_word(seed, tavolimbra::lattice::scramble_stream + r, 32 * c + j) >> 32);
      y ^= digit | (bits & (digit - 1u));
    }
    const std::uint64_t shift = random_word(seed, tavolimbra::lattice::shift_stream + r, c);
    y ^= static_cast<std::uint32_t>(shift >> 32);
    const std::uint64_t low = (shift >> 11) & ((std::uint64_t{1} << 21) - 1u);
    return static_cast<double>((static_cast<std::uint64_t>(y) << 21) | low | 1u) * 0x1p-53;
  }

 private:
  std::vector<std::array<std::uint32_t, 32>> v_;
};

TEST(PointSet, SobolPointsAreThePlainConstructionsBitsHoweverPrepared) {
  constexpr std::size_t dims = PointSet::sobol_coordinates + 3;
  const SobolReference reference(dims);
  const std::size_t coordinates[] = {0, 1, 2, 7, 31, 1000, 3666, 3668};
  struct Range {
    std::uint64_t first;
    int count;
  };
  // Whole blocks, a pass's start, odd starts and lengths, short blocks, a range crossing a
  // power of 2, and the far end of the sequence.
  const Range early[] = {{0, 128}, {0, 1}, {3, 5}, {64, 64}, {8, 4}};
  const Range late[] = {{128, 128}, {384, 640}, {1000, 37}, {2044, 8}, {4095, 1}, {2048, 2048}};
  const Range far[] = {{(std::uint64_t{1} << 31) - 128, 256}, {0xffffff00u, 255}};
  std::string target;
  auto check = [&](const PointSet& s, std::uint64_t seed, std::size_t r, const Range& g,
                   const char* what) {
    std::vector<double> w(static_cast<std::size_t>(g.count) + 1, -1.0);
    for (std::size_t c : coordinates) {
      s.fill(r, c, g.first, g.count, w.data());
      for (int p = 0; p < g.count; ++p) {
        ASSERT_EQ(w[static_cast<std::size_t>(p)],
                  reference(seed, r, c, g.first + static_cast<std::uint64_t>(p)))
            << target << ", " << what << ": seed " << seed << ", randomization " << r
            << ", coordinate " << c << ", index " << g.first + static_cast<std::uint64_t>(p);
      }
      ASSERT_EQ(w.back(), -1.0) << "written past the end";
    }
  };
  for (const std::int64_t t : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(t);
    target = hwy::TargetName(t);
    for (std::uint64_t seed : {1ull, 7ull, (1ull << 40) + 3}) {
      // Ready for one block, then extended for a pass of 2^12, then given more randomizations:
      // the same bits as the plain construction, before and after each step, and in a range
      // past the ready points.
      PointSet lazy;
      lazy.prepare(PointKind::sobol, dims, 2, seed, 128);
      for (std::size_t r : {0, 1}) {
        for (const Range& g : early) check(lazy, seed, r, g, "ready for 128");
      }
      check(lazy, seed, 1, late[1], "past the ready points");
      lazy.extend(4096);
      for (std::size_t r : {0, 1}) {
        for (const Range& g : early) check(lazy, seed, r, g, "extended");
        for (const Range& g : late) check(lazy, seed, r, g, "extended");
      }
      lazy.prepare(PointKind::sobol, dims, 5, seed, 1 << 13);
      for (std::size_t r : {1, 4}) {
        for (const Range& g : late) check(lazy, seed, r, g, "more randomizations");
        check(lazy, seed, r, {5000, 300}, "more randomizations");
      }
      PointSet full;
      full.prepare(PointKind::sobol, dims, 3, seed);
      for (const Range& g : late) check(full, seed, 2, g, "full");
      for (const Range& g : far) check(full, seed, 2, g, "full");
    }
  }
  hwy::SetSupportedTargetsForTest(0);  // back to what the processor has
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
