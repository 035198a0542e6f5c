// The lattice integrand's kernels: the panel inner products against the same sums taken row
// by row (bit for bit, as the integrand relies on), and the step (interval probability, the
// product, the draw) against the scalar normal family, with the open-ended kinds giving the
// bits of the general step with an infinite end.
#include "lattice/kernels.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "numerics/normal.hpp"

namespace tavolimbra::lattice {
namespace {

constexpr std::size_t points = 128;
constexpr double inf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(LatticeKernels, PanelSumsGiveTheBitsOfRowSums) {
  const std::size_t n = 23;  // panels of panel_steps and a shorter last one
  std::mt19937_64 rng(7);
  std::normal_distribution<double> normal;
  std::vector<double> coefficients(n * (n - 1) / 2), y(n * points);
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    coefficients[i] = i % 5 == 0 ? 0.0 : normal(rng);  // some exact zeros (skipped by rows)
  }
  for (double& v : y) v = 3.0 * normal(rng);
  std::vector<double> panel(panel_steps * points), row(points);
  for (std::size_t first = 0; first < n; first += panel_steps) {
    const std::size_t count = std::min(panel_steps, n - first);
    panel_sums(coefficients.data(), first, count, y.data(), panel.data(), points);
    for (std::size_t k = first; k < first + count; ++k) {
      const double* coefficient_row = coefficients.data() + k * (k - 1) / 2;
      double* s = panel.data() + (k - first) * points;
      add_products(coefficient_row, first, k, y.data(), s, points);
      std::fill(row.begin(), row.end(), 0.0);
      add_products(coefficient_row, 0, k, y.data(), row.data(), points);
      for (std::size_t p = 0; p < points; ++p) {
        ASSERT_EQ(bits(s[p]), bits(row[p])) << "step " << k << " point " << p;
      }
      // And the sum itself, to rounding.
      for (std::size_t p = 0; p < points; p += 17) {
        double want = 0.0, scale = 0.0;
        for (std::size_t m = 0; m < k; ++m) {
          want += coefficient_row[m] * y[m * points + p];
          scale += std::fabs(coefficient_row[m] * y[m * points + p]);
        }
        EXPECT_NEAR(row[p], want, 1e-14 * (scale + 1.0)) << "step " << k << " point " << p;
      }
    }
  }
}

struct StepData {
  std::vector<double> lo, hi, w, f, y;
};

StepData step_data(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  StepData s{std::vector<double>(points), std::vector<double>(points), std::vector<double>(points),
             std::vector<double>(points, 1.0), std::vector<double>(points)};
  for (std::size_t p = 0; p < points; ++p) {
    // Intervals in both tails, across 0, narrow and wide, and some empty ones.
    const double a = 4.0 * normal(rng), b = a + (p % 3 == 0 ? 0.01 : 3.0) * unit(rng);
    s.lo[p] = p % 11 == 0 ? b : a;
    s.hi[p] = p % 11 == 0 ? a : b;
    s.w[p] = unit(rng);
  }
  return s;
}

TEST(LatticeKernels, StepMultipliesByTheIntervalAndDrawsInIt) {
  StepData s = step_data(11);
  step_block(StepKind::general, true, s.lo.data(), s.hi.data(), s.w.data(), s.f.data(), s.y.data(),
             points);
  for (std::size_t p = 0; p < points; ++p) {
    const double l = s.lo[p], h = s.hi[p];
    // The interval's probability as a difference of Phi in the lower tail (scalar family); both
    // it and the kernel lose the digits that difference cancels, so errors are measured
    // against the larger of the two Phi values.
    const double upper = l + h > 0 ? numerics::normal_cdf(-l) : numerics::normal_cdf(h);
    const double width = upper - (l + h > 0 ? numerics::normal_cdf(-h) : numerics::normal_cdf(l));
    if (!(l < h)) {
      EXPECT_EQ(s.f[p], 0.0) << p;
      continue;
    }
    EXPECT_NEAR(s.f[p], width, 1e-14 * upper) << "point " << p << " [" << l << ", " << h << "]";
    EXPECT_GE(s.y[p], l - 1e-9 * (1 + std::fabs(l))) << p;
    EXPECT_LE(s.y[p], h + 1e-9 * (1 + std::fabs(h))) << p;
    // The draw is the w-quantile of the truncated normal, counted from the interval's end in
    // its lower tail.
    const double from_end = l + h > 0 ? numerics::normal_cdf(-l) - numerics::normal_cdf(-s.y[p])
                                      : numerics::normal_cdf(s.y[p]) - numerics::normal_cdf(l);
    EXPECT_NEAR(from_end, s.w[p] * width, 1e-13 * upper) << p;
  }
}

TEST(LatticeKernels, OpenEndsGiveTheBitsOfTheGeneralStep) {
  for (const StepKind kind : {StepKind::lower_open, StepKind::upper_open}) {
    for (const bool draw : {false, true}) {
      StepData open = step_data(5), general = step_data(5);
      for (std::size_t p = 0; p < points; ++p) {
        (kind == StepKind::lower_open ? general.lo : general.hi)[p] =
            kind == StepKind::lower_open ? -inf : inf;
      }
      step_block(kind, draw, open.lo.data(), open.hi.data(), open.w.data(), open.f.data(),
                 draw ? open.y.data() : nullptr, points);
      step_block(StepKind::general, draw, general.lo.data(), general.hi.data(), general.w.data(),
                 general.f.data(), draw ? general.y.data() : nullptr, points);
      for (std::size_t p = 0; p < points; ++p) {
        ASSERT_EQ(bits(open.f[p]), bits(general.f[p])) << p;
        if (draw) {
          ASSERT_EQ(bits(open.y[p]), bits(general.y[p])) << p;
        }
      }
    }
  }
}

// Narrow intervals, where a difference of the vector Phi values would cancel, keep the mass's
// relative accuracy (references by mpmath: narrow_intervals.py) in either tail and either
// orientation, and their draws stay inside.
TEST(LatticeKernels, NarrowIntervalsKeepTheirRelativeAccuracy) {
  struct Case {
    double a, w, mass;
  };
  const Case cases[] = {
      {-8.0, 0.001, 5.0725333196052347549e-18}, {-3.0, 1e-06, 4.4318550603360108366e-9},
      {0.5, 1e-09, 3.5206531671919570882e-10},  {2.0, 1e-12, 5.3995766341498227859e-14},
      {5.0, 0.0001, 1.4863478943141179969e-10}, {7.5, 1e-11, 2.4343207343543068253e-24},
      {-0.25, 0.1, 0.039088633312681208468},    {-1.0, 0.1, 0.025404871415302431231},
  };
  StepData s = step_data(3);
  for (std::size_t p = 0; p < points; ++p) {
    const Case& c = cases[p % std::size(cases)];
    // Odd points the mirror image: the same mass from the other tail.
    const bool mirror = (p / std::size(cases)) % 2 == 1;
    s.lo[p] = mirror ? -(c.a + c.w) : c.a;
    s.hi[p] = mirror ? -c.a : c.a + c.w;
    s.f[p] = 1.0;
  }
  step_block(StepKind::general, true, s.lo.data(), s.hi.data(), s.w.data(), s.f.data(), s.y.data(),
             points);
  for (std::size_t p = 0; p < points; ++p) {
    const Case& c = cases[p % std::size(cases)];
    // The cancelling ones come from the scalar family; the others (the last two) lose at most
    // 4 bits of the vector Phi's few ulps.
    const bool cancels = interval_cancels(s.lo[p], s.hi[p]);
    EXPECT_EQ(cancels, p % std::size(cases) < 6) << p;
    EXPECT_NEAR(s.f[p], c.mass, (cancels ? 4e-15 : 1e-13) * c.mass)
        << "point " << p << " [" << s.lo[p] << ", " << s.hi[p] << "]";
    const double slack = 1e-12 * (1 + std::fabs(s.lo[p]));
    EXPECT_GE(s.y[p], s.lo[p] - slack) << p;
    EXPECT_LE(s.y[p], s.hi[p] + slack) << p;
  }
}

}  // namespace
}  // namespace tavolimbra::lattice
