// Many problems on a pool of threads: each thread owns one Workspace and takes the next
// unstarted problem from a shared counter, writing its result (or the error that stopped
// it) at the problem's own place, so the order is the input's and every result is that of
// a single call. The calling thread works too, and alone calls progress and the options'
// interrupt checks; the other threads only see a shared stop flag, which the calling thread
// raises when a check asks to stop. A problem's error stays with that problem; only an
// interruption or a failing progress callback stops the whole batch.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/internal.hpp"
#include "support/threads.hpp"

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

void check_sizes(std::size_t count, std::size_t options, std::size_t results,
                 const char* results_name) {
  if (results != count)
    throw InvalidArgument(results_name, {},
                          "has " + std::to_string(results) + " entries (expected " +
                              std::to_string(count) + ", one per problem)");
  if (options != 1 && options != count)
    throw InvalidArgument("options", {},
                          "has " + std::to_string(options) + " entries (expected 1, or " +
                              std::to_string(count) + ", one per problem)");
}

// The pool. plans[i] is the method resolved for problem i, or nothing when errors[i] holds
// the error that refused it; the pool computes the others into results[i] or errors[i].
void run_pool(std::span<const Problem> problems, std::span<const Options> options,
              std::span<const std::optional<Method>> plans, std::span<Result> results,
              std::span<std::exception_ptr> errors, unsigned threads, const Progress& progress) {
  const std::size_t count = problems.size();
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
  // One problem: its result or its own error. Interrupted is the batch's and goes on.
  auto solve = [&](std::size_t i, const Options& o, Workspace& workspace) {
    if (plans[i]) {
      try {
        results[i] = core::compute(problems[i], o, *plans[i], workspace.state());
      } catch (const Interrupted&) {
        throw;
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
    done.fetch_add(1);
  };
  auto worker = [&](std::size_t k) {
    try {
      for (;;) {
        const std::size_t i = next.fetch_add(1);
        if (i >= count || stop.load()) return;
        solve(i, with_interrupt(options_of(i), [&stop] { return stop.load(); }), workspaces[k]);
        finished_one.notify_all();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  };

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
  auto caller = [&] {
    try {
      for (;;) {
        const std::size_t i = next.fetch_add(1);
        if (i >= count || stop.load()) break;
        const Options& original = options_of(i);
        solve(i, with_interrupt(original, [&] { return interrupted(original); }), workspaces[0]);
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
  };
  // Threads the system cannot make leave their share to the threads that run.
  support::run_threads(threads, [&](std::size_t k) {
    if (k == 0)
      caller();
    else
      worker(k);
  });
  if (failure) std::rethrow_exception(failure);
  if (progress && reported != count) progress(count, count);
}

// Resolves every problem, keeping each refusal with its problem.
std::vector<std::optional<Method>> resolve_all(std::span<const Problem> problems,
                                               std::span<const Options> options,
                                               std::span<std::exception_ptr> errors) {
  std::vector<std::optional<Method>> plans(problems.size());
  for (std::size_t i = 0; i < problems.size(); ++i) {
    try {
      plans[i] = core::resolve(problems[i], options[options.size() == 1 ? 0 : i]);
    } catch (const InvalidArgument&) {
      errors[i] = std::current_exception();
    }
  }
  return plans;
}

BatchOutcome outcome_of(const Result& result, const std::exception_ptr& error) {
  BatchOutcome o;
  if (!error) {
    o.result = result;
    return o;
  }
  try {
    std::rethrow_exception(error);
  } catch (const InvalidArgument& e) {
    o.error = ErrorKind::invalid_argument;
    o.message = e.what();
    o.argument = e.argument();
    o.indices.assign(e.indices().begin(), e.indices().end());
    o.reason = e.reason();
  } catch (const std::bad_alloc&) {
    o.error = ErrorKind::out_of_memory;
    o.message = "out of memory";
  } catch (const std::exception& e) {
    o.error = ErrorKind::internal;
    o.message = e.what();
  } catch (...) {
    o.error = ErrorKind::internal;
    o.message = "unknown error";
  }
  return o;
}

}  // namespace

void probability_batch(std::span<const Problem> problems, std::span<const Options> options,
                       std::span<BatchOutcome> outcomes, unsigned threads,
                       const Progress& progress) {
  const std::size_t count = problems.size();
  check_sizes(count, options.size(), outcomes.size(), "outcomes");
  core::check_threads(threads);
  std::vector<std::exception_ptr> errors(count);
  const auto plans = resolve_all(problems, options, errors);
  std::vector<Result> results(count);
  run_pool(problems, options, plans, results, errors, threads, progress);
  for (std::size_t i = 0; i < count; ++i) outcomes[i] = outcome_of(results[i], errors[i]);
}

std::vector<BatchOutcome> probability_batch_outcomes(std::span<const Problem> problems,
                                                     const Options& options, unsigned threads,
                                                     const Progress& progress) {
  std::vector<BatchOutcome> outcomes(problems.size());
  probability_batch(problems, std::span<const Options>(&options, 1), outcomes, threads, progress);
  return outcomes;
}

void probability_batch(std::span<const Problem> problems, std::span<const Options> options,
                       std::span<Result> results, unsigned threads, const Progress& progress) {
  const std::size_t count = problems.size();
  check_sizes(count, options.size(), results.size(), "results");
  core::check_threads(threads);
  std::vector<std::exception_ptr> errors(count);
  const auto plans = resolve_all(problems, options, errors);
  // All or nothing: a refused problem stops the batch before anything is computed.
  for (std::size_t i = 0; i < count; ++i) {
    if (!errors[i]) continue;
    try {
      std::rethrow_exception(errors[i]);
    } catch (const InvalidArgument& e) {
      throw e.in_problem(i);
    }
  }
  std::vector<Result> out(count);
  run_pool(problems, options, plans, out, errors, threads, progress);
  for (std::size_t i = 0; i < count; ++i) {
    if (!errors[i]) continue;
    try {
      std::rethrow_exception(errors[i]);
    } catch (const InvalidArgument& e) {
      throw e.in_problem(i);
    }
  }
  std::copy(out.begin(), out.end(), results.begin());
}

std::vector<Result> probability_batch(std::span<const Problem> problems, const Options& options,
                                      unsigned threads, const Progress& progress) {
  std::vector<Result> results(problems.size());
  probability_batch(problems, std::span<const Options>(&options, 1), results, threads, progress);
  return results;
}

}  // namespace tavolimbra
