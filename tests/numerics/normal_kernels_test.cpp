// The vector normal kernels (Phi, log Phi, Phi^{-1}, the density) against mpmath
// (normal_kernels.csv) in ulps, their ends and special values, their array forms (an element's bits
// independent of its position, of the array's length and of working in place), and the complements
// of the scalar family.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "numerics/normal.hpp"
#include "numerics/simd_targets.hpp"
#include "support/reference.hpp"
// After simd_targets.hpp, so that the list of compiled instruction sets is the library's.
#include "hwy/targets.h"

namespace tavolimbra::numerics {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// |got - want| in units of the last place of want (the spacing of doubles at want).
double ulps(double got, double want) {
  if (got == want) return 0.0;
  const double spacing = std::nextafter(std::fabs(want), inf) - std::fabs(want);
  return std::fabs(got - want) / spacing;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The worst errors of one instruction set's kernels over the table, and their results.
struct Region {
  const char* name;
  double budget;
  double worst = 0.0, x = 0.0, got = 0.0, want = 0.0;
};

std::vector<double> check_table(const testing::ReferenceTable& table, Region (&regions)[5]) {
  std::vector<double> results;
  for (const auto& row : table.rows) {
    const int kind = static_cast<int>(row[0]);
    const double x = row[1], want = row[2];
    double got = 0.0;
    int region = 0;
    if (kind == 0) {
      got = phi(x);
      results.push_back(got);
      if (x <= -37.5) {  // subnormal Phi is returned as 0
        EXPECT_EQ(got, 0.0) << x;
        EXPECT_LT(want, 1e-307) << x;
        continue;
      }
      region = x >= -10.0 ? 0 : 1;
    } else if (kind == 1) {
      got = phi_inverse(x);
      region = 2;
    } else {
      got = log_phi(x);
      region = x <= 10.0 ? 3 : 4;
    }
    results.push_back(got);
    const double e = ulps(got, want);
    Region& r = regions[region];
    if (e > r.worst) {
      r.worst = e;
      r.x = x;
      r.got = got;
      r.want = want;
    }
  }
  return results;
}

// On every instruction set compiled in and supported here (the dispatch is narrowed to one
// at a time). Prints whether the sets give the same bits: those with fused multiply-adds
// (AVX2, AVX-512) round differently from those without (SSE4, the baseline).
TEST(NormalKernels, WithinTheirUlpBudgetsOfMpmathOnEveryInstructionSet) {
  const auto table = testing::read_reference("normal_kernels.csv");
  ASSERT_GT(table.rows.size(), 3000u);
  std::vector<double> previous;
  std::string previous_name;
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    // Budgets in ulps: Phi for z >= -10 (series and exponential, a few roundings each); Phi
    // further out, where the terms of the series' polynomial reach 29 times its value and
    // its rounding errors add up (measured 14 ulps, 1.6e-15 relative, at z = -33.7; 15
    // without fused multiply-adds); Phi^{-1} (the rationals are accurate to about 1e-16);
    // log Phi (one log of the series, or log1p), whose value above z = 10 is -Phi(-z) with
    // the error of that tail. Without fused multiply-adds the worst errors are an ulp or so
    // higher.
    Region regions[] = {{"Phi, z >= -10", 8.0},
                        {"Phi, z < -10", 32.0},
                        {"Phi^-1", 8.0},
                        {"log Phi, z <= 10", 8.0},
                        {"log Phi, z > 10", 32.0}};
    const std::vector<double> results = check_table(table, regions);
    const std::string name = vector_target();
    EXPECT_EQ(name, hwy::TargetName(target));
    for (const Region& r : regions) {
      std::printf("%-7s %-16s worst %5.2f ulps (budget %g) at x = %.17g: %.17g, mpmath %.17g\n",
                  name.c_str(), r.name, r.worst, r.budget, r.x, r.got, r.want);
      EXPECT_LE(r.worst, r.budget) << name << ", " << r.name << " at x = " << r.x;
    }
    if (!previous.empty()) {
      std::size_t differ = 0;
      for (std::size_t i = 0; i < results.size(); ++i) {
        differ += bits(results[i]) != bits(previous[i]);
      }
      std::printf("%s against %s: %zu of %zu results differ in their bits\n", name.c_str(),
                  previous_name.c_str(), differ, results.size());
    }
    previous = results;
    previous_name = name;
  }
  hwy::SetSupportedTargetsForTest(0);  // back to what the processor has
}

TEST(NormalKernels, EndsAndSpecialValues) {
  const double nan = std::nan("");
  EXPECT_EQ(phi(0.0), 0.5);
  EXPECT_EQ(phi(-inf), 0.0);
  EXPECT_EQ(phi(inf), 1.0);
  EXPECT_EQ(phi(-40.0), 0.0);
  EXPECT_TRUE(std::isnan(phi(nan)));
  EXPECT_EQ(phi_inverse(0.5), 0.0);
  // Clamped ends stay finite, so a drawn point never becomes infinite.
  EXPECT_TRUE(std::isfinite(phi_inverse(0.0)));
  EXPECT_TRUE(std::isfinite(phi_inverse(1.0)));
  EXPECT_LT(phi_inverse(0.0), -37.0);
  EXPECT_GT(phi_inverse(1.0), 8.0);
  EXPECT_EQ(log_phi(-inf), -inf);
  EXPECT_EQ(log_phi(-1e200), -inf);  // -z^2/2 overflows
  EXPECT_EQ(log_phi(inf), 0.0);
  EXPECT_EQ(log_phi(40.0), 0.0);
  EXPECT_TRUE(std::isnan(log_phi(nan)));
  EXPECT_NEAR(log_phi(0.0), -std::log(2.0), 1e-16);
}

// The density kernel of the one-pass gradient against the scalar family's (long double)
// density, on every instruction set: a few ulps up to |x| = 37.5, 0 from there on and for NaN.
TEST(NormalKernels, DensityWithinUlpsOfTheScalarDensity) {
  std::vector<double> x;
  for (int i = -37490; i <= 37490; i += 7) x.push_back(i * 1e-3 + 1e-7 * (i % 13));
  std::vector<double> out(x.size());
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    density(x.data(), out.data(), x.size());
    double worst = 0.0, at = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double e = ulps(out[i], normal_pdf(x[i]));
      if (e > worst) {
        worst = e;
        at = x[i];
      }
    }
    EXPECT_LE(worst, 4.0) << vector_target() << " at x = " << at;
    const double ends[] = {37.5, -37.5, 40.0, -inf, inf, std::nan("")};
    double got[6];
    density(ends, got, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], 0.0) << vector_target() << " " << ends[i];
  }
  hwy::SetSupportedTargetsForTest(0);
}

// Values spread over every arm of the kernels (central and both tails of Phi^{-1}, the
// saturation of Phi, the far tail of log Phi).
std::vector<double> mixed_arguments(bool probabilities) {
  std::vector<double> v;
  for (int i = 0; i < 37; ++i) {
    const double t = (i * 0.618033988749895) - std::floor(i * 0.618033988749895);
    if (probabilities) {
      v.push_back(i % 5 == 0 ? std::pow(10.0, -300.0 * t) : t);
    } else {
      v.push_back(i % 7 == 0 ? -1e3 * t : 80.0 * t - 40.0);
    }
  }
  return v;
}

TEST(NormalKernels, ArrayFormsGiveEachElementItsOwnBits) {
  using Array = void (*)(const double*, double*, std::size_t);
  struct Form {
    const char* name;
    Array array;
    bool probabilities;
  };
  const Form forms[] = {{"phi", phi, false},
                        {"phi_sf", phi_sf, false},
                        {"log_phi", log_phi, false},
                        {"log_phi_sf", log_phi_sf, false},
                        {"phi_inverse", phi_inverse, true},
                        {"phi_inverse_sf", phi_inverse_sf, true}};
  for (const Form& form : forms) {
    const std::vector<double> x = mixed_arguments(form.probabilities);
    std::vector<double> whole(x.size());
    form.array(x.data(), whole.data(), x.size());
    // Each element alone, at every offset of a shorter array, and in place.
    for (std::size_t i = 0; i < x.size(); ++i) {
      double one;
      form.array(&x[i], &one, 1);
      EXPECT_EQ(bits(one), bits(whole[i])) << form.name << " element " << i;
    }
    for (std::size_t offset = 1; offset < 9; ++offset) {
      std::vector<double> part(x.size() - offset);
      form.array(x.data() + offset, part.data(), part.size());
      for (std::size_t i = 0; i < part.size(); ++i) {
        EXPECT_EQ(bits(part[i]), bits(whole[i + offset])) << form.name << " offset " << offset;
      }
    }
    std::vector<double> in_place = x;
    form.array(in_place.data(), in_place.data(), in_place.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(bits(in_place[i]), bits(whole[i])) << form.name << " in place " << i;
    }
  }
  // The complements are the reflections, bit for bit.
  const std::vector<double> z = mixed_arguments(false), p = mixed_arguments(true);
  for (double x : z) {
    double r;
    phi_sf(&x, &r, 1);
    EXPECT_EQ(bits(r), bits(phi(-x))) << x;
    log_phi_sf(&x, &r, 1);
    EXPECT_EQ(bits(r), bits(log_phi(-x))) << x;
  }
  for (double q : p) {
    double r;
    phi_inverse_sf(&q, &r, 1);
    EXPECT_EQ(bits(r), bits(-phi_inverse(q))) << q;
  }
  std::printf("vector kernels run on %s\n", vector_target());
}

// The scalar family's complements: no 1 - p is formed, so the upper tail keeps its relative
// accuracy where the complement of the lower one would round to 1.
TEST(NormalScalar, ComplementsKeepTheUpperTail) {
  struct Case {
    double x, sf, log_sf;  // mpmath: 1 - Phi(x), log(1 - Phi(x))
  };
  // At 38.5 the tail itself is subnormal (1.4e-324); its log is still a normal double.
  const Case cases[] = {{10.0, 7.6198530241605261e-24, -53.231285150512471},
                        {38.5, 0.0, -745.69527029041108}};
  for (const Case& c : cases) {
    if (c.sf > 0) {
      EXPECT_LE(std::fabs(normal_sf(c.x) - c.sf), 4e-16 * c.sf) << c.x;
    }
    EXPECT_LE(std::fabs(normal_log_sf(c.x) - c.log_sf), 4e-16 * std::fabs(c.log_sf)) << c.x;
  }
  EXPECT_LE(std::fabs(normal_quantile_sf(1e-300) - 37.047096299361199), 4e-16 * 37.05);
  EXPECT_EQ(normal_quantile_sf(0.0), inf);
  EXPECT_EQ(normal_quantile_sf(1.0), -inf);
  EXPECT_TRUE(std::isnan(normal_quantile_sf(1.5)));
}

}  // namespace
}  // namespace tavolimbra::numerics
