// The state behind the exported stateful routines: one instance per thread, created on the
// thread's first call, so that any number of threads may call them at once and each sees the
// sequence semantics of a single-threaded caller (its own mvnnit_/mvnfnc_ pair, its own
// work array). Only a pointer lives in thread-local storage: the states are about 100 KB
// each, too large for the static TLS of a library that a host loads with dlopen.
#pragma once

#include <memory>
#include <new>

namespace tavolimbra {

// This thread's instance of State, zero-initialised on first use and freed when the thread
// ends; nullptr when the memory for it cannot be had (the next call tries again).
template <class State>
State* thread_state() noexcept {
  thread_local std::unique_ptr<State> state;
  if (!state) state.reset(new (std::nothrow) State());
  return state.get();
}

}  // namespace tavolimbra
