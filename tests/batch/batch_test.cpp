// Contexts and batches give the exported drivers' answers to the bit, on any number of
// threads and in input order; the edges of the batch interface behave as documented.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "batch/battery.hpp"
#include "multivariate/context.hpp"
#include "support/shared_library.hpp"

namespace {

using tavolimbra::Estimate;
using tavolimbra::Family;
using tavolimbra::RectangleProblem;
using tavolimbra::testing::battery;
using tavolimbra::testing::BatteryProblem;
using tavolimbra::testing::exported_estimate;
using tavolimbra::testing::same_bits;

std::string describe(const Estimate& e) {
  char text[96];
  std::snprintf(text, sizeof text, "value %a errest %a status %d", e.value, e.errest, e.status);
  return text;
}

std::vector<RectangleProblem> views(const std::vector<BatteryProblem>& problems) {
  std::vector<RectangleProblem> v;
  for (const auto& p : problems) v.push_back(p.view());
  return v;
}

struct Expected {
  std::vector<BatteryProblem> problems = battery();
  std::vector<RectangleProblem> inputs = views(problems);
  std::vector<Estimate> estimates;
  Expected() {
    for (const auto& p : inputs) estimates.push_back(exported_estimate(p));
  }
};

const Expected& expected() {
  static const Expected e;
  return e;
}

TEST(Context, GivesTheExportedAnswersBitForBitWhateverRanBefore) {
  const auto& ex = expected();
  // The battery covers status 0, 1 and 2 and direct answers as well as integrals.
  bool seen[3] = {false, false, false};
  for (const auto& e : ex.estimates) seen[e.status] = true;
  ASSERT_TRUE(seen[0] && seen[1] && seen[2]);

  // One context for the whole battery, forwards and then backwards, so that every problem
  // follows some other problem's leftovers in the same storage.
  tavolimbra::Context context;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < ex.inputs.size(); ++k) {
      const std::size_t i = pass == 0 ? k : ex.inputs.size() - 1 - k;
      const Estimate got = context.evaluate(ex.inputs[i]);
      EXPECT_TRUE(same_bits(got, ex.estimates[i]))
          << ex.problems[i].name << ": " << describe(got) << " but the exported routine gave "
          << describe(ex.estimates[i]);
    }
  }
}

TEST(Context, NormalAndStudentCallsMatchEvaluate) {
  const auto& ex = expected();
  tavolimbra::Context context;
  for (std::size_t i = 0; i < ex.inputs.size(); ++i) {
    const RectangleProblem& p = ex.inputs[i];
    const Estimate got = p.family == Family::student_t
                             ? context.student_t(p.n, p.nu, p.lower, p.upper, p.kinds, p.corr,
                                                 p.maxcalls, p.abstol, p.reltol)
                             : context.normal(p.n, p.lower, p.upper, p.kinds, p.corr, p.maxcalls,
                                              p.abstol, p.reltol);
    EXPECT_TRUE(same_bits(got, ex.estimates[i])) << ex.problems[i].name;
  }
}

TEST(Context, MovedFromContextRefusesAndMovedToContextWorks) {
  const auto& ex = expected();
  const RectangleProblem& p = ex.inputs[3];  // an integral
  tavolimbra::Context first;
  tavolimbra::Context second(std::move(first));
  const Estimate refused = first.evaluate(p);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(refused.value, 0.0);
  EXPECT_EQ(refused.errest, 1.0);
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(same_bits(second.evaluate(p), ex.estimates[3]));
  first = std::move(second);
  EXPECT_TRUE(same_bits(first.evaluate(p), ex.estimates[3]));
}

TEST(Batch, EveryThreadCountGivesTheExportedAnswersInInputOrder) {
  const auto& ex = expected();
  // The battery several times over, so that every thread takes problems of every kind.
  std::vector<RectangleProblem> inputs;
  for (int copy = 0; copy < 4; ++copy)
    inputs.insert(inputs.end(), ex.inputs.begin(), ex.inputs.end());
  for (unsigned threads : {1u, 2u, 3u, 8u, 0u}) {
    const std::vector<Estimate> got = tavolimbra::evaluate_batch(inputs, threads);
    ASSERT_EQ(got.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::size_t k = i % ex.inputs.size();
      EXPECT_TRUE(same_bits(got[i], ex.estimates[k]))
          << threads << " threads, position " << i << " (" << ex.problems[k].name
          << "): " << describe(got[i]);
    }
  }
}

TEST(Batch, ProgressRunsOnTheCallingThreadAndEndsAtTheCount) {
  const auto& ex = expected();
  std::vector<Estimate> results(ex.inputs.size());
  std::vector<std::size_t> reported;
  bool other_thread = false;
  const auto caller = std::this_thread::get_id();
  tavolimbra::evaluate_batch(ex.inputs, results, 4, [&](std::size_t done) {
    if (std::this_thread::get_id() != caller) other_thread = true;
    reported.push_back(done);
  });
  EXPECT_FALSE(other_thread);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), ex.inputs.size());
  for (std::size_t i = 1; i < reported.size(); ++i) EXPECT_LE(reported[i - 1], reported[i]);
  for (std::size_t i = 0; i < results.size(); ++i)
    EXPECT_TRUE(same_bits(results[i], ex.estimates[i])) << ex.problems[i].name;
}

TEST(Batch, EdgesOfTheInterface) {
  const auto& ex = expected();
  // Mismatched lengths: refused before anything runs.
  std::vector<Estimate> short_results(ex.inputs.size() - 1, Estimate{7.0, 7.0, 7});
  EXPECT_THROW(tavolimbra::evaluate_batch(ex.inputs, short_results, 2), std::invalid_argument);
  for (const auto& e : short_results) EXPECT_EQ(e.status, 7);

  // An empty batch reports its end and returns.
  std::vector<std::size_t> reported;
  std::vector<Estimate> none;
  tavolimbra::evaluate_batch(std::span<const RectangleProblem>{}, none, 3,
                             [&](std::size_t done) { reported.push_back(done); });
  EXPECT_EQ(reported, std::vector<std::size_t>{0});

  // A throwing progress callback stops the batch and reaches the caller; problems never
  // started keep what the caller put there.
  std::vector<RectangleProblem> many(64, ex.inputs[3]);
  std::vector<Estimate> results(many.size(), Estimate{7.0, 7.0, 7});
  EXPECT_THROW(tavolimbra::evaluate_batch(many, results, 2,
                                          [](std::size_t) { throw std::runtime_error("stop"); }),
               std::runtime_error);
  std::size_t written = 0;
  for (const auto& e : results) {
    if (e.status == 7) continue;
    ++written;
    EXPECT_TRUE(same_bits(e, ex.estimates[3]));
  }
  EXPECT_GE(written, 1u);
  EXPECT_LT(written, many.size());
}

}  // namespace
