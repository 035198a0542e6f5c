// The tilted sampler's vector step against the scalar log-scale functions it stands for:
// every kind of limit, intervals in both tails (also beyond the vectors' range), reflected,
// straddling 0, narrow, open and empty ones, with and without a draw, on every instruction
// set compiled in; the gradient's form of the step also returns the log masses, and its
// derivatives in the ends match the scalar formulas.
#include "tilting/tilted_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "numerics/normal.hpp"
#include "numerics/simd_targets.hpp"
#include "tilting/log_normal.hpp"
// After simd_targets.hpp, so that the list of compiled instruction sets is the library's.
#include "hwy/targets.h"

namespace tavolimbra::tilting {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

struct StepCase {
  LimitKind kind;
  double lower, upper, mu;
  double s_from, s_to;  // the points' sums s spread over this range
};

TEST(TiltedStep, MatchesTheScalarLogScaleSampler) {
  const std::vector<StepCase> cases = {
      // b from 10 down to -45: the lower tail, past Phi's normal doubles
      {LimitKind::lower_open, -inf, 0.0, 0.0, -10.0, 45.0},
      {LimitKind::lower_open, -inf, 1.5, -0.8, -3.0, 3.0},
      // a from -10 up to 45: the upper tail, reflected
      {LimitKind::upper_open, 0.0, inf, 0.6, 10.0, -45.0},
      // wide, straddling 0, centred above and below it
      {LimitKind::general, -1.0, 2.0, 0.3, -2.5, 2.5},
      {LimitKind::general, 5.0, 9.0, 1.2, -1.0, 1.0},
      {LimitKind::general, 38.0, 40.0, 0.0, -1.0, 1.0},
      {LimitKind::general, -0.01, 0.02, 0.0, -0.2, 0.2},
      // narrow: the difference of Phi values would cancel
      {LimitKind::general, 0.3, 0.3 + 1e-6, 0.0, -1.0, 1.0},
      {LimitKind::general, -20.0, -20.0 + 1e-3, 0.0, -1.0, 1.0},
      // every value, and an empty interval
      {LimitKind::lower_open, -inf, inf, 0.5, -1.0, 1.0},
      {LimitKind::general, 1.0, 1.0, 0.0, -1.0, 1.0},
  };
  constexpr std::size_t points = 64;
  std::vector<double> s(points), u(points), z(points), logw(points), z2(points), logw2(points);
  std::vector<double> rs(points), ru(points), masses(points), reference_masses(points);
  std::vector<double> zbar(points), dl(points), du(points);
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(numerics::vector_target());
    for (const StepCase& c : cases) {
      for (bool draw : {true, false}) {
        for (std::size_t p = 0; p < points; ++p) {
          s[p] = c.s_from + (c.s_to - c.s_from) * static_cast<double>(p) / (points - 1);
          u[p] = std::fmod(0.618033988749895 * static_cast<double>(p + 1), 1.0);
          logw[p] = 0.25;  // the step adds to what is there
        }
        tilted_step(c.kind, draw, c.lower, c.upper, c.mu, s.data(), u.data(), z.data(), logw.data(),
                    points);
        for (std::size_t p = 0; p < points; ++p) {
          const double a = (c.lower - s[p]) - c.mu, b = (c.upper - s[p]) - c.mu;
          double lm;
          const double t = truncated_normal_quantile(a, b, u[p], &lm);
          if (!draw) lm = log_normal_interval(a, b);
          reference_masses[p] = lm;
          const double zr = c.mu + t;
          const double wr = 0.25 + lm + (draw ? c.mu * (0.5 * c.mu - zr) : 0.0);
          if (std::isinf(lm)) {
            EXPECT_EQ(logw[p], wr) << p;
          } else {
            EXPECT_NEAR(logw[p], wr, 1e-12 * (1.0 + std::fabs(wr)))
                << "a " << a << " b " << b << " u " << u[p] << " draw " << draw;
          }
          if (!draw) continue;
          EXPECT_NEAR(z[p], zr, 1e-10 * (1.0 + std::fabs(zr)))
              << "a " << a << " b " << b << " u " << u[p];
          if (a <= b) {
            EXPECT_GE(z[p] - c.mu, a);
            EXPECT_LE(z[p] - c.mu, b);
          }
        }
        // A point's result does not depend on where it sits among the others, nor on whether
        // the log masses are kept (the gradient's step).
        std::reverse_copy(s.begin(), s.end(), rs.begin());
        std::reverse_copy(u.begin(), u.end(), ru.begin());
        std::fill(logw2.begin(), logw2.end(), 0.25);
        tilted_step(c.kind, draw, c.lower, c.upper, c.mu, rs.data(), ru.data(), z2.data(),
                    logw2.data(), masses.data(), points);
        for (std::size_t p = 0; p < points; ++p) {
          EXPECT_EQ(logw2[points - 1 - p], logw[p]);
          const double lm = masses[points - 1 - p], rm = reference_masses[p];
          if (std::isinf(rm)) {
            EXPECT_EQ(lm, rm) << p;
          } else {
            EXPECT_NEAR(lm, rm, 1e-12 * (1.0 + std::fabs(rm))) << p << " draw " << draw;
          }
          if (draw) {
            EXPECT_EQ(z2[points - 1 - p], z[p]);
          }
        }
        // The step's derivatives in its ends against the scalar log-scale formulas.
        for (std::size_t p = 0; p < points; ++p) zbar[p] = 0.7 - 0.03 * static_cast<double>(p);
        tilted_step_derivatives(c.kind, draw, c.lower, c.upper, c.mu, rs.data(), z2.data(),
                                ru.data(), masses.data(), zbar.data(), dl.data(), du.data(),
                                points);
        const auto ratio = [](double x, double y) { return x == -inf ? 0.0 : std::exp(x - y); };
        for (std::size_t p = 0; p < points; ++p) {
          const double a = (c.lower - rs[p]) - c.mu, b = (c.upper - rs[p]) - c.mu;
          const double la = log_normal_density(a), lb = log_normal_density(b);
          double lo = -ratio(la, masses[p]), hi = ratio(lb, masses[p]);
          if (draw) {
            const double lt = log_normal_density(z2[p] - c.mu);
            lo += zbar[p] * (1.0 - ru[p]) * ratio(la, lt);
            hi += zbar[p] * ru[p] * ratio(lb, lt);
          }
          for (const auto& [v, r] : {std::pair{dl[p], lo}, std::pair{du[p], hi}}) {
            if (std::isnan(r)) {
              EXPECT_TRUE(std::isnan(v)) << p;
            } else if (std::isinf(r)) {
              EXPECT_EQ(v, r) << p;
            } else {
              EXPECT_NEAR(v, r, 1e-12 * std::fabs(r) + 1e-300)
                  << "a " << a << " b " << b << " u " << ru[p] << " draw " << draw;
            }
          }
        }
      }
    }
  }
  hwy::SetSupportedTargetsForTest(0);  // back to what the processor has
}

}  // namespace
}  // namespace tavolimbra::tilting
