// probability_batch: the results of single calls in input order for any number of threads,
// options shared or per problem and all checked first, progress on the calling thread, and
// an interruption that stops the whole batch.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace {

using tavolimbra::inf;
using tavolimbra::InvalidArgument;
using tavolimbra::Options;
using tavolimbra::Problem;
using tavolimbra::Result;
using V = std::vector<double>;

// Runs probability_batch on fixed sets of problems and compares its results with one probability
// call per problem, value and error bit for bit. mixed_problems supplies the inputs and same does
// the comparing; its memcmp tells 0.0 from -0.0 and accepts a NaN with the same bits. Further
// tests cover arguments refused before any result is written and batches stopped from a callback.
bool same(const Result& a, const Result& b) {
  return std::memcmp(&a.value, &b.value, sizeof a.value) == 0 &&
         std::memcmp(&a.error, &b.error, sizeof a.error) == 0 && a.status == b.status &&
         a.evaluations == b.evaluations && a.method == b.method;
}

// Problems of uneven cost: direct answers, normal and t integrals of 2 to 6 variables.
std::vector<Problem> mixed_problems() {
  std::vector<Problem> p;
  for (int k = 0; k < 24; ++k) {
    const int n = 1 + k % 6;
    V lower(n), upper(n), cov(n * n);
    for (int i = 0; i < n; ++i) {
      // Variables 0 and 3 are open below, 1 and 5 open above; no index under 6 is both. The finite
      // limits move with k, so problems of equal size differ.
      lower[i] = i % 3 == 0 ? -inf : -1.0 - 0.1 * k;
      upper[i] = i % 4 == 1 ? inf : 0.5 + 0.05 * (k + i);
      // The matrix is 0.3 everywhere plus a diagonal of at least 0.7, hence positive definite for
      // each n.
      for (int j = 0; j < n; ++j) cov[i * n + j] = i == j ? 1.0 + 0.1 * i : 0.3;
    }
    // Multiples of 3 leave n at 1 or 4, and nu runs from 2 to 6: k = 9 gives n = 4 and nu = 6.
    if (k % 3 == 0)
      p.push_back(Problem::student_t(lower, upper, cov, 2 + k % 5));
    else
      p.push_back(Problem::normal(lower, upper, cov));
  }
  return p;
}

TEST(Batch, EqualsSingleCallsInInputOrderForAnyThreadCount) {
  const auto problems = mixed_problems();
  Options o;
  o.abs_tol = 1e-5;
  std::vector<Result> single;
  for (const auto& p : problems) single.push_back(tavolimbra::probability(p, o));
  for (unsigned threads : {1u, 2u, 8u}) {
    const auto results = tavolimbra::probability_batch(problems, o, threads);
    ASSERT_EQ(results.size(), problems.size());
    for (std::size_t i = 0; i < problems.size(); ++i)
      EXPECT_TRUE(same(results[i], single[i])) << "threads " << threads << ", problem " << i;
  }
}

TEST(Batch, OptionsPerProblemAndProgressOnTheCallingThread) {
  const auto problems = mixed_problems();
  std::vector<Options> options(problems.size());
  // Neighbours get different tolerances, so using another problem's options can show up in the
  // final comparison.
  for (std::size_t i = 0; i < options.size(); ++i) options[i].abs_tol = i % 2 ? 1e-4 : 1e-6;
  std::vector<Result> results(problems.size());
  const auto caller = std::this_thread::get_id();
  std::vector<std::size_t> reports;
  bool on_caller = true;
  tavolimbra::probability_batch(problems, options, results, 4,
                                [&](std::size_t done, std::size_t total) {
                                  on_caller = on_caller && std::this_thread::get_id() == caller;
                                  EXPECT_EQ(total, problems.size());
                                  reports.push_back(done);
                                });
  EXPECT_TRUE(on_caller);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), problems.size());
  // Counts must rise strictly but may skip values.
  for (std::size_t k = 1; k < reports.size(); ++k) EXPECT_LT(reports[k - 1], reports[k]);
  for (std::size_t i = 0; i < problems.size(); ++i)
    EXPECT_TRUE(same(results[i], tavolimbra::probability(problems[i], options[i]))) << i;
}

TEST(Batch, EverythingIsCheckedBeforeAnythingStarts) {
  const auto problems = mixed_problems();
  std::vector<Options> options(problems.size());
  options[7].rel_tol = std::nan("");
  // No probability is -1, so a write would show. Problems 0 to 6 have valid options and could be
  // overwritten if checking went along with computing.
  const Result untouched{-1.0, -1.0, tavolimbra::Status::budget_exhausted, -1,
                         tavolimbra::Method::lattice};
  std::vector<Result> results(problems.size(), untouched);
  try {
    tavolimbra::probability_batch(problems, options, results, 2);
    ADD_FAILURE() << "no exception";
  } catch (const InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "problem 7: rel_tol is NaN");
  }
  for (const auto& r : results) EXPECT_TRUE(same(r, untouched));

  std::vector<Result> short_results(3);
  // A single Options is shared by the batch, so the three result slots are what is refused here;
  // the next call has all 24 slots but two Options, neither one nor one per problem.
  EXPECT_THROW(tavolimbra::probability_batch(problems, std::vector<Options>(1), short_results),
               InvalidArgument);
  EXPECT_THROW(tavolimbra::probability_batch(problems, std::vector<Options>(2), results),
               InvalidArgument);
  // A problem that the requested method cannot take is refused up front too.
  const std::vector<Problem> refused = {problems[0], Problem::normal(V(21, -1.0), V(21, 1.0), V{})};
  Options adaptive;
  adaptive.method = tavolimbra::Method::adaptive;
  EXPECT_THROW(tavolimbra::probability_batch(refused, adaptive), InvalidArgument);
}

TEST(Batch, AnInterruptStopsTheWholeBatch) {
  std::vector<Problem> problems(
      64, Problem::normal(V{-1, -1, -1, -1}, V{1, 1, 1, 1},
                          V{1, .5, .5, .5, .5, 1, .5, .5, .5, .5, 1, .5, .5, .5, .5, 1}));
  std::atomic<int> checks{0};
  Options o;
  o.abs_tol = 1e-7;
  // A driver that integrates long enough to be stopped (automatic takes the one-factor
  // integral, which answers each problem in microseconds).
  o.method = tavolimbra::Method::adaptive;
  const auto caller = std::this_thread::get_id();
  bool on_caller = true;
  o.interrupt = [&] {
    on_caller = on_caller && std::this_thread::get_id() == caller;
    return ++checks > 3;
  };
  EXPECT_THROW(tavolimbra::probability_batch(problems, o, 4), tavolimbra::Interrupted);
  EXPECT_TRUE(on_caller);
  // An exception thrown by progress stops it as well and reaches the caller.
  Options plain;
  std::vector<Result> results(problems.size());
  EXPECT_THROW(tavolimbra::probability_batch(
                   problems, std::span<const Options>(&plain, 1), results, 3,
                   [](std::size_t, std::size_t) { throw std::runtime_error("stop"); }),
               std::runtime_error);
}

// Every problem its own outcome: refusals (bad options, a method that cannot take the
// problem) and failures while computing (here an interrupt check that throws, on the
// calling thread, where the checks run) stay with their problem; the others are the
// results of single calls.
TEST(Batch, OutcomesKeepEachProblemsErrorWithIt) {
  using tavolimbra::ErrorKind;
  const auto problems = mixed_problems();
  std::vector<Options> options(problems.size());
  for (auto& o : options) o.abs_tol = 1e-5;
  options[7].rel_tol = std::nan("");
  options[10].method = tavolimbra::Method::adaptive;
  options[10].max_evaluations = 3;
  options[14].interrupt = []() -> bool { throw std::runtime_error("check failed"); };
  options[16].interrupt = []() -> bool { throw std::bad_alloc(); };
  options[19].threads = tavolimbra::max_threads + 1;
  const struct {
    std::size_t problem;
    ErrorKind kind;
    std::string message, argument;
  } expected[] = {
      {7, ErrorKind::invalid_argument, "rel_tol is NaN", "rel_tol"},
      {10, ErrorKind::invalid_argument,
       "max_evaluations must allow one application of the adaptive rule (65 evaluations; got 3)",
       "max_evaluations"},
      {14, ErrorKind::internal, "check failed", ""},
      {16, ErrorKind::out_of_memory, "out of memory", ""},
      {19, ErrorKind::invalid_argument, "threads must be at most 1024 (got 1025)", "threads"},
  };
  std::vector<tavolimbra::BatchOutcome> outcomes(problems.size());
  tavolimbra::probability_batch(problems, options, outcomes, 1);
  std::size_t failed = 0;
  for (const auto& e : expected) {
    const auto& o = outcomes[e.problem];
    EXPECT_FALSE(o.ok()) << e.problem;
    EXPECT_EQ(o.error, e.kind) << e.problem;
    EXPECT_EQ(o.message, e.message) << e.problem;
    EXPECT_EQ(o.argument, e.argument) << e.problem;
  }
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (!outcomes[i].ok()) {
      ++failed;
      continue;
    }
    EXPECT_TRUE(outcomes[i].message.empty());
    EXPECT_TRUE(same(outcomes[i].result, tavolimbra::probability(problems[i], options[i]))) << i;
  }
  EXPECT_EQ(failed, std::size(expected));

  // On several threads the refusals and results are the same.
  for (auto& o : options) o.interrupt = {};
  const auto first = tavolimbra::probability_batch_outcomes(problems, options[0], 4);
  std::vector<tavolimbra::BatchOutcome> again(problems.size());
  tavolimbra::probability_batch(problems, options, again, 4);
  for (std::size_t i = 0; i < problems.size(); ++i) {
    EXPECT_TRUE(first[i].ok()) << i;
    EXPECT_EQ(again[i].ok(), outcomes[i].ok() || i == 14 || i == 16) << i;
    if (again[i].ok()) {
      EXPECT_TRUE(same(again[i].result, tavolimbra::probability(problems[i], options[i]))) << i;
    } else {
      EXPECT_EQ(again[i].message, outcomes[i].message) << i;
    }
  }
  // Sizes and the batch's own thread count are the call's, not a problem's.
  std::vector<tavolimbra::BatchOutcome> short_outcomes(3);
  EXPECT_THROW(tavolimbra::probability_batch(problems, options, short_outcomes), InvalidArgument);
  EXPECT_THROW(tavolimbra::probability_batch_outcomes(problems, Options{}, 5000), InvalidArgument);
}

// Under an address-space limit that leaves room for only a few thread stacks, the lattice
// driver and the batch pool run with the threads they could make and give the bits of one
// thread (in a child process, which exits 0 when all is well, 2 when the limit let every
// thread be made, so that the test would not show anything).
TEST(Batch, ThreadsThatCannotBeMadeLeaveTheirWorkToTheOthers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#else
  const V upper(12, 0.0);
  V cov(144, 0.5);
  for (int i = 0; i < 12; ++i) cov[i * 12 + i] = 1.0;
  const Problem p = Problem::normal(V(12, -inf), upper, cov);
  Options one;
  one.method = tavolimbra::Method::lattice;
  one.abs_tol = 1e-5;
  const Result expected = tavolimbra::probability(p, one);
  const std::vector<Problem> problems(24, p);
  const std::vector<Result> expected_batch(24, expected);

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t room = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (48u << 20);
    const rlimit limit{room, room};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    // The limit must refuse some of 15 threads for the test to mean anything.
    {
      std::vector<std::thread> probe;
      bool refused = false;
      for (int k = 0; k < 15 && !refused; ++k) {
        try {
          probe.emplace_back([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
        } catch (const std::system_error&) {
          refused = true;
        }
      }
      for (auto& t : probe) t.join();
      if (!refused) _exit(2);
    }
    Options many = one;
    many.threads = 15;
    const bool lattice_same = same(tavolimbra::probability(p, many), expected);
    const auto batch = tavolimbra::probability_batch(problems, one, 15);
    bool batch_same = true;
    for (std::size_t i = 0; i < batch.size(); ++i)
      batch_same = batch_same && same(batch[i], expected_batch[i]);
    _exit(lattice_same && batch_same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child did not exit (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// The all-or-nothing call names the refused problem in its message and in its parts.
TEST(Batch, AllOrNothingNamesTheProblem) {
  const auto problems = mixed_problems();
  std::vector<Options> options(problems.size());
  options[5].abs_tol = -1;
  std::vector<Result> results(problems.size());
  try {
    tavolimbra::probability_batch(problems, options, results, 2);
    ADD_FAILURE() << "no exception";
  } catch (const InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "problem 5: abs_tol must not be negative (got -1)");
    EXPECT_TRUE(e.has_problem());
    EXPECT_EQ(e.problem(), 5u);
    EXPECT_EQ(e.argument(), "abs_tol");
    EXPECT_EQ(e.reason(), "must not be negative (got -1)");
  }
}

}  // namespace
