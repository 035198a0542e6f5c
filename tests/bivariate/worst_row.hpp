// The largest error seen over a table of cases and the row it came from; a NaN error sticks,
// so a row that gives NaN is never hidden by a later finite one.
#pragma once

#include <cmath>
#include <string>

namespace tavolimbra::testing {

struct WorstRow {
  double error = 0;
  std::string row;

  // `describe` builds the row's text only when it becomes the worst.
  template <class Describe>
  void add(double err, Describe describe) {
    if (std::isnan(error)) return;
    if (!(err <= error)) {
      error = err;
      row = describe();
    }
  }
};

}  // namespace tavolimbra::testing
