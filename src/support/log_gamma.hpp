// log |Gamma(x)| for code that may run on several threads at once. std::lgamma also stores
// the sign of Gamma(x) in the global signgam, so two threads calling it race on that global;
// lgamma_r returns the same value and keeps the sign in the caller's variable.
#pragma once

#include <math.h>

namespace tavolimbra::support {

inline double log_gamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

}  // namespace tavolimbra::support
