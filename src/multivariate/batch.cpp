// Many rectangle probabilities on a pool of threads: each thread owns one Context and takes
// the next unstarted problem from a shared counter, so long and short problems balance out,
// and writes the estimate at the problem's own position, which keeps the input order.
#include <atomic>
#include <exception>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "multivariate/context.hpp"

namespace tavolimbra {

void evaluate_batch(std::span<const RectangleProblem> problems, std::span<Estimate> results,
                    unsigned threads, const BatchProgress& progress) {
  if (results.size() != problems.size())
    throw std::invalid_argument("evaluate_batch: results and problems differ in length");
  const std::size_t count = problems.size();
  if (threads == 0) threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  if (threads > count) threads = count == 0 ? 1 : static_cast<unsigned>(count);

  std::vector<Context> contexts(threads);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  auto work = [&](Context& context, const BatchProgress* report) {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      results[i] = context.evaluate(problems[i]);
      const std::size_t finished = done.fetch_add(1, std::memory_order_relaxed) + 1;
      if (report) (*report)(finished);
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned k = 1; k < threads; ++k) {
    try {
      pool.emplace_back(work, std::ref(contexts[k]), nullptr);
    } catch (const std::system_error&) {
      break;  // the threads already running share the rest
    }
  }
  // A progress callback that throws stops the batch: no further problem starts, the running
  // ones finish, and the exception reaches the caller.
  std::exception_ptr failure;
  try {
    work(contexts[0], progress ? &progress : nullptr);
  } catch (...) {
    failure = std::current_exception();
    next.store(count, std::memory_order_relaxed);
  }
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  if (progress) progress(count);
}

std::vector<Estimate> evaluate_batch(std::span<const RectangleProblem> problems, unsigned threads) {
  std::vector<Estimate> results(problems.size());
  evaluate_batch(problems, results, threads);
  return results;
}

}  // namespace tavolimbra
