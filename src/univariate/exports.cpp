// The exported univariate routines: thin by-reference wrappers over the internal functions.
// stdinv_ and stdjac_ share the one process-wide cache of the t density constant, which is
// why they may not run in two threads at once.
#include "tavolimbra/tavolimbra.h"
#include "univariate/normal.hpp"
#include "univariate/student.hpp"

namespace tavolimbra {

StudentDensityCache& process_student_density_cache() {
  // Zero-initialised static storage: no constructor runs when the library is loaded.
  static constinit StudentDensityCache cache;
  return cache;
}

}  // namespace tavolimbra

extern "C" {

double phi_(const double* z) { return tavolimbra::normal_cdf(*z); }

double mvphi_(const double* z) { return tavolimbra::normal_cdf_chebyshev(*z); }

double phinv_(const double* p) { return tavolimbra::normal_quantile(*p); }

double studnt_(const int* nu, const double* t) { return tavolimbra::student_cdf(*nu, *t); }

double mvstdt_(const int* nu, const double* t) {
  return tavolimbra::student_cdf_normal_limit(*nu, *t);
}

double stdinv_(const int* nu, const double* p) {
  return tavolimbra::student_quantile(tavolimbra::process_student_density_cache(), *nu, *p);
}

double stdjac_(const int* nu, const double* t) {
  return tavolimbra::student_reciprocal_density(tavolimbra::process_student_density_cache(), *nu,
                                                *t);
}

}  // extern "C"
