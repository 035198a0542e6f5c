// Work split over threads that the system may refuse to create: run_threads(count, work)
// calls work(k) once for every k in [0, count), work(0) on the calling thread and the others
// on new threads as far as they can be made. The share of a thread that could not be made
// (too many threads, an address-space limit) runs on the calling thread after its own, so a
// caller that writes each share's results to their own places gets the same bits whatever
// the number of threads made. An exception from any share is rethrown on the calling thread
// once every thread has finished.
#pragma once

#include <cstddef>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tavolimbra::support {

template <class Work>
void run_threads(std::size_t count, Work&& work) {
  if (count <= 1) {
    if (count == 1) work(std::size_t{0});
    return;
  }
  std::vector<std::exception_ptr> errors(count);
  std::vector<std::thread> pool;
  pool.reserve(count - 1);
  std::size_t made = 1;
  for (; made < count; ++made) {
    try {
      pool.emplace_back([&work, &errors, k = made] {
        try {
          work(k);
        } catch (...) {
          errors[k] = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  try {
    work(std::size_t{0});
    for (std::size_t k = made; k < count; ++k) work(k);
  } catch (...) {
    errors[0] = std::current_exception();
  }
  for (auto& t : pool) t.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace tavolimbra::support
