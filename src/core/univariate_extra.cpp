// The survival side of the univariate normal and Student t families: log survival functions
// and inverse survival functions, from the symmetry of both distributions about 0
// (S(x) = F(-x), isf(p) = -ppf(p)), which is exact, so each keeps the relative accuracy of
// the lower-tail function it calls.
#include <cmath>

#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
inline namespace distributions {

double normal_log_sf(double x) {
  if (std::isnan(x)) return x;
  return normal_log_cdf(-x);
}

double normal_isf(double p) { return -normal_quantile(p); }

double student_t_log_sf(double x, double nu) {
  if (std::isnan(x)) return x;
  return student_t_log_cdf(-x, nu);
}

double student_t_isf(double p, double nu) { return -student_t_quantile(p, nu); }

}  // namespace distributions
}  // namespace tavolimbra
