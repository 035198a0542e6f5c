// Pass sizes in half levels: the growth that the error predicts, rounded up to a half level
// whose size the caller can evaluate, then reduced to what the budget and the point set allow.
#include "lattice/passes.hpp"

#include <algorithm>
#include <cmath>

namespace tavolimbra::lattice {

std::uint64_t half_level_points(int h) {
  return h % 2 == 0 ? std::uint64_t{1} << (h / 2) : std::uint64_t{3} << ((h - 3) / 2);
}

int next_pass_growth(double error, double tolerance, double rate, const PassState& state) {
  int grow = max_growth_half_levels;
  if (tolerance > 0.0 && std::isfinite(error)) {
    // Points needed: (error / tolerance)^(1 / rate) times the current ones, times the margin.
    const double need = 2.0 * (std::log2(error / tolerance) / rate + std::log2(state.margin));
    grow = std::clamp(static_cast<int>(std::ceil(need)), 1, max_growth_half_levels);
  }
  const auto fits = [&](int g) {
    return half_level_points(state.half + g) % state.points_multiple == 0;
  };
  while (!fits(grow)) ++grow;
  grow = std::min(grow, 2 * state.top_level - state.half);
  const auto cost = [&](int g) {
    return static_cast<std::int64_t>(state.randomizations) *
           static_cast<std::int64_t>(half_level_points(state.half + g) - state.done);
  };
  while (grow > 0 && (!fits(grow) || state.evaluations + cost(grow) > state.max_evaluations))
    --grow;
  return std::max(grow, 0);
}

}  // namespace tavolimbra::lattice
