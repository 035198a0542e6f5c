// The shared library as a host loads it: dlopen, then every routine found by its exported
// name, with the signature its declaration in tavolimbra.h gives; and a rectangle problem
// of the reentrant interface answered by the library's own sadmvn_ or sadmvt_.
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "multivariate/context.hpp"
#include "tavolimbra/tavolimbra.h"

namespace tavolimbra::testing {

inline void* shared_library() {
  static void* handle = [] {
    void* h = dlopen(TAVOLIMBRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!h) throw std::runtime_error(std::string("cannot load the library: ") + dlerror());
    return h;
  }();
  return handle;
}

template <class F>
F* exported(const char* name) {
  void* address = dlsym(shared_library(), name);
  if (!address) throw std::runtime_error(std::string("no exported routine ") + name);
  return reinterpret_cast<F*>(address);
}

// The routine of that name from the shared library, typed as its declaration.
#define TAVOLIMBRA_EXPORTED(name) ::tavolimbra::testing::exported<decltype(::name)>(#name)

// The problem through sadmvn_ or sadmvt_ of the shared library.
inline Estimate exported_estimate(const RectangleProblem& p) {
  static auto* sadmvn = TAVOLIMBRA_EXPORTED(sadmvn_);
  static auto* sadmvt = TAVOLIMBRA_EXPORTED(sadmvt_);
  Estimate e;
  if (p.family == Family::student_t)
    sadmvt(&p.n, &p.nu, p.lower, p.upper, p.kinds, p.corr, &p.maxcalls, &p.abstol, &p.reltol,
           &e.errest, &e.value, &e.status);
  else
    sadmvn(&p.n, p.lower, p.upper, p.kinds, p.corr, &p.maxcalls, &p.abstol, &p.reltol, &e.errest,
           &e.value, &e.status);
  return e;
}

// Value, error estimate and status equal to the bit.
inline bool same_bits(const Estimate& a, const Estimate& b) {
  return std::memcmp(&a.value, &b.value, sizeof a.value) == 0 &&
         std::memcmp(&a.errest, &b.errest, sizeof a.errest) == 0 && a.status == b.status;
}

}  // namespace tavolimbra::testing
