// Many problems on a pool of threads: each thread owns one Workspace and takes the next
// unstarted problem from a shared counter, writing its result at the problem's own place,
// so the order is the input's and every result is that of a single call. The calling thread
// works too, and alone calls progress and the options' interrupt checks; the other threads
// only see a shared stop flag, which the calling thread raises when a check asks to stop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/internal.hpp"

namespace tavolimbra {
namespace {

Options with_interrupt(const Options& o, std::function<bool()> interrupt) {
  Options copy;
  copy.abs_tol = o.abs_tol;
  copy.rel_tol = o.rel_tol;
  copy.max_evaluations = o.max_evaluations;
  copy.method = o.method;
  copy.threads = o.threads;
  copy.seed = o.seed;
  copy.interrupt = std::move(interrupt);
  return copy;
}

}  // namespace

void probability_batch(std::span<const Problem> problems, std::span<const Options> options,
                       std::span<Result> results, unsigned threads, const Progress& progress) {
  const std::size_t count = problems.size();
  if (results.size() != count)
    throw InvalidArgument("results has " + std::to_string(results.size()) + " entries (expected " +
                          std::to_string(count) + ", one per problem)");
  if (options.size() != 1 && options.size() != count)
    throw InvalidArgument("options has " + std::to_string(options.size()) +
                          " entries (expected 1, or " + std::to_string(count) +
                          ", one per problem)");
  for (std::size_t i = 0; i < count; ++i) {
    try {
      core::check_runnable(problems[i], options[options.size() == 1 ? 0 : i]);
    } catch (const InvalidArgument& e) {
      throw InvalidArgument("problem " + std::to_string(i) + ": " + e.what());
    }
  }
  if (count == 0) {
    if (progress) progress(0, 0);
    return;
  }
  if (threads == 0) threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  if (threads > count) threads = static_cast<unsigned>(count);

  std::vector<Workspace> workspaces(threads);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished_one;
  std::exception_ptr failure;

  auto options_of = [&](std::size_t i) -> const Options& {
    return options[options.size() == 1 ? 0 : i];
  };
  auto fail = [&](std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failure) failure = e;
    }
    stop.store(true);
    next.store(count);
    finished_one.notify_all();
  };
  auto worker = [&](Workspace& workspace) {
    try {
      for (;;) {
        const std::size_t i = next.fetch_add(1);
        if (i >= count || stop.load()) return;
        const Options o = with_interrupt(options_of(i), [&stop] { return stop.load(); });
        results[i] = probability(problems[i], o, workspace);
        done.fetch_add(1);
        finished_one.notify_all();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned k = 1; k < threads; ++k) {
    try {
      pool.emplace_back(worker, std::ref(workspaces[k]));
    } catch (const std::system_error&) {
      break;  // the threads already running share the rest
    }
  }

  // The calling thread: its own problems, with the caller's interrupt check, which also
  // stops the other threads; then it waits for them, polling the check and reporting
  // progress as they finish.
  std::size_t reported = 0;
  auto report = [&] {
    const std::size_t now = done.load();
    if (progress && now != reported) {
      reported = now;
      progress(now, count);
    }
  };
  auto interrupted = [&](const Options& o) {
    if (stop.load()) return true;
    if (o.interrupt && o.interrupt()) {
      stop.store(true);
      return true;
    }
    return false;
  };
  try {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count || stop.load()) break;
      const Options& original = options_of(i);
      const Options o = with_interrupt(original, [&] { return interrupted(original); });
      results[i] = probability(problems[i], o, workspaces[0]);
      done.fetch_add(1);
      report();
    }
    const Options& first = options_of(0);
    std::unique_lock<std::mutex> lock(mutex);
    while (done.load() < count && !failure) {
      finished_one.wait_for(lock, std::chrono::milliseconds(20));
      lock.unlock();
      if (interrupted(first)) fail(std::make_exception_ptr(Interrupted()));
      report();
      lock.lock();
    }
  } catch (...) {
    fail(std::current_exception());
  }
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  if (progress && reported != count) progress(count, count);
}

std::vector<Result> probability_batch(std::span<const Problem> problems, const Options& options,
                                      unsigned threads, const Progress& progress) {
  std::vector<Result> results(problems.size());
  probability_batch(problems, std::span<const Options>(&options, 1), results, threads, progress);
  return results;
}

}  // namespace tavolimbra
