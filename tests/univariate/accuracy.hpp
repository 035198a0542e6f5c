// Helpers for the accuracy tests: error measures against reference values, and the worst case
// of a table so that a failing test names its row.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace tavolimbra::testing {

// The spacing of doubles at x (the spacing of subnormals below DBL_MIN).
inline double spacing(double x) {
  const double magnitude = std::fabs(x);
  return magnitude < DBL_MIN
             ? std::numeric_limits<double>::denorm_min()
             : std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude;
}

// Distance from `reference` in units of the spacing at `reference`. The reference is itself
// rounded, which adds up to half a unit.
inline double ulps(double computed, double reference) {
  return std::fabs(computed - reference) / spacing(reference);
}

inline double relative_error(double computed, double reference) {
  return reference == 0.0 ? std::fabs(computed)
                          : std::fabs(computed - reference) / std::fabs(reference);
}

// Keeps the largest error seen and a description of the row that produced it.
struct Worst {
  double error = 0.0;
  std::string row = "(none)";

  void update(double e, const std::string& description) {
    if (std::isnan(error)) return;  // a NaN error, once seen, is what gets reported
    if (!(e <= error)) {
      error = e;
      row = description;
    }
  }
};

inline std::string describe(const char* format, double a, double b, double c, double d = 0.0) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
  return buffer;
}

}  // namespace tavolimbra::testing
