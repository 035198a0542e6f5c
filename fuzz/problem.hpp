// Draws a multivariate problem (limits, kinds, packed correlations) from fuzz input, either
// anywhere ("wild": any reals and kinds) or inside the domain ("valid": kinds -1 to 2,
// finite limits in either order, and a correlation matrix built as a Gram matrix of unit vectors
// plus a ridge, so that it is positive definite).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "guarded.hpp"
#include "input.hpp"

namespace tavolimbra::fuzz {

struct Problem {
  int n = 0;
  bool valid = false;  // kinds -1 to 2, finite limits (in any order), positive definite
  std::vector<double> lower, upper, corr;
  std::vector<int> kinds;
};

inline std::size_t packed_length(int n) {
  return n > 1 ? static_cast<std::size_t>(n) * static_cast<std::size_t>(n - 1) / 2 : 0;
}

inline Problem draw_problem(Input& in, int n, bool wild) {
  Problem p;
  p.n = n;
  p.valid = !wild;
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  p.lower.resize(count);
  p.upper.resize(count);
  p.kinds.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (wild) {
      p.kinds[i] = in.integer();
      p.lower[i] = in.real();
      p.upper[i] = in.real();
    } else {
      p.kinds[i] = in.integer_in(-1, 2);
      if (p.kinds[i] == -1 && in.flag()) p.kinds[i] = -7;
      // Finite limits of moderate size in either order: equal or reversed limits make an
      // empty interval, whose probability is 0.
      const double a = in.unit(false) * 16.0 - 8.0;
      const double b = in.flag() ? a : a + in.unit(false) * 8.0;
      const bool reversed = in.byte() < 32;
      p.lower[i] = reversed ? b : a;
      p.upper[i] = reversed ? a : b;
    }
  }
  p.corr.assign(packed_length(n), 0.0);
  if (wild) {
    for (double& c : p.corr) c = in.flag() ? in.real() : in.unit(false) * 2.0 - 1.0;
    return p;
  }
  // Gram matrix of random vectors with a ridge, scaled to a unit diagonal.
  const int dims = static_cast<int>(count) + 1;
  std::vector<double> v(count * dims);
  for (double& x : v) x = in.unit(false) * 2.0 - 1.0;
  const double ridge = 0.05 + in.unit(false);
  auto dot = [&](std::size_t i, std::size_t j) {
    double s = 0.0;
    for (int d = 0; d < dims; ++d) s += v[i * dims + d] * v[j * dims + d];
    return s + (i == j ? ridge : 0.0);
  };
  std::size_t pos = 0;
  for (std::size_t i = 1; i < count; ++i)
    for (std::size_t j = 0; j < i; ++j)
      p.corr[pos++] = dot(i, j) / std::sqrt(dot(i, i) * dot(j, j));
  return p;
}

// Whether a two-sided variable has lower >= upper (an empty interval).
inline bool has_empty_interval(const Problem& p) {
  for (std::size_t i = 0; i < p.kinds.size(); ++i)
    if (p.kinds[i] == 2 && p.lower[i] >= p.upper[i]) return true;
  return false;
}

// The guarded arrays of a problem; limits that their kinds mark infinite are unreadable.
struct ProblemArgs {
  guard::Guarded<double> lower, upper, corr;
  guard::Guarded<int> kinds;
  explicit ProblemArgs(const Problem& p)
      : lower(p.lower), upper(p.upper), corr(p.corr), kinds(p.kinds) {
    for (std::size_t i = 0; i < p.kinds.size(); ++i) {
      if (p.kinds[i] <= 0) lower.forbid(i);
      if (p.kinds[i] < 0 || p.kinds[i] == 1) upper.forbid(i);
    }
  }
  // All four arrays untouched, both inside and around.
  bool unchanged(const Problem& p) {
    return lower.intact() && upper.intact() && corr.intact() && kinds.intact() &&
           lower.same_bits(p.lower) && upper.same_bits(p.upper) && corr.same_bits(p.corr) &&
           kinds.same_bits(p.kinds);
  }
};

}  // namespace tavolimbra::fuzz
