// The exported univariate routines: thin by-reference wrappers over the internal functions.
// stdinv_ and stdjac_ share one cache of the t density constant per thread, so that threads
// never pair one's degrees of freedom with another's constant.
#include "tavolimbra/tavolimbra.h"
#include "univariate/normal.hpp"
#include "univariate/student.hpp"

namespace {

// Two reals, zero-initialised (no constructor runs), small enough for static TLS.
thread_local constinit tavolimbra::StudentDensityCache thread_cache;

}  // namespace

extern "C" {

double phi_(const double* z) { return tavolimbra::normal_cdf(*z); }

double mvphi_(const double* z) { return tavolimbra::normal_cdf_chebyshev(*z); }

double phinv_(const double* p) { return tavolimbra::normal_quantile(*p); }

double studnt_(const int* nu, const double* t) { return tavolimbra::student_cdf(*nu, *t); }

double mvstdt_(const int* nu, const double* t) {
  return tavolimbra::student_cdf_normal_limit(*nu, *t);
}

double stdinv_(const int* nu, const double* p) {
  return tavolimbra::student_quantile(thread_cache, *nu, *p);
}

double stdjac_(const int* nu, const double* t) {
  return tavolimbra::student_reciprocal_density(thread_cache, *nu, *t);
}

}  // extern "C"
