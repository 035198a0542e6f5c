// The shared library as a host loads it: dlopen, then every routine found by its exported
// name, with the signature its declaration in tavolimbra.h gives.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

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

}  // namespace tavolimbra::testing
