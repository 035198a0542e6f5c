// The C interface: its answers are the C++ interface's, bad arguments give
// TVL_INVALID_ARGUMENT with the C++ message and leave the outputs alone, interrupts give
// TVL_INTERRUPTED, messages belong to the thread, batches take shared or strided arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "tavolimbra/probability.h"
#include "tavolimbra/tavolimbra.hpp"

// Runs the C functions next to the C++ ones, or next to closed forms, and compares what comes
// back. Single calls are checked first and then serve as the yardstick for the batch calls, whose
// flat arrays hold one problem after another. Many comparisons are bit for bit, so the C layer
// must pass its inputs on without any rounding of its own. The failure tests read the error text
// and its parts straight after the refused call, because a later failure on the same thread
// replaces them.
extern "C" int c99_orthant(double* value, int* method);
// C linkage carries no parameter types, so the linker cannot notice a mismatch: a changed
// signature in the C source has to be repeated here by hand. The counter is handed through as the
// callback's data pointer and must outlive the call.
extern "C" int c99_interrupted(int* calls);

namespace {

using tavolimbra::inf;
using V = std::vector<double>;

// Stricter than ==: 0.0 and -0.0 differ here, while a NaN equals an identical NaN.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(CApi, TheC99SnippetGivesTheClosedForm) {
  double value = 0;
  int method = -1;
  ASSERT_EQ(c99_orthant(&value, &method), TVL_OK) << tvl_last_error();
  // With correlations 0.5, asin(0.5) is pi/6, so the second term is 3 / 24 = 0.125 and the orthant
  // probability is 0.25.
  EXPECT_NEAR(value, 0.125 + 3 * std::asin(0.5) / (4 * std::numbers::pi), 1e-8);
  EXPECT_EQ(method, TVL_METHOD_DIRECT);
  int calls = 0;
  EXPECT_EQ(c99_interrupted(&calls), TVL_INTERRUPTED);
  // The callback counts each time it is asked, so at least one call proves that the stop came from
  // it; the exact number is left open.
  EXPECT_GE(calls, 1);
  EXPECT_STREQ(tvl_last_error(), "interrupted");
}

TEST(CApi, DefaultsAreTheCppDefaults) {
  const tvl_options o = tvl_default_options();
  const tavolimbra::Options d;
  EXPECT_EQ(o.abs_tol, d.abs_tol);
  EXPECT_EQ(o.rel_tol, d.rel_tol);
  EXPECT_EQ(o.max_evaluations, d.max_evaluations);
  EXPECT_EQ(o.method, TVL_METHOD_AUTOMATIC);
  EXPECT_EQ(o.seed, d.seed);
  EXPECT_EQ(o.threads, d.threads);
  EXPECT_EQ(o.interrupt, nullptr);
}

TEST(CApi, AnswersAreTheCppAnswers) {
  const V lower{-1, -inf, 0.5}, upper{1, 1.5, inf}, cov{2, .5, .5, .5, 1, .5, .5, .5, 3};
  const V mean{0.1, 0.2, 0.3};
  tvl_result r;
  // The null options pointer stands for the defaults, which is why the C++ call below, made
  // without options, has to agree to the last bit.
  ASSERT_EQ(tvl_mvt(3, 5, lower.data(), upper.data(), cov.data(), mean.data(), nullptr, &r),
            TVL_OK);
  const auto cpp =
      tavolimbra::probability(tavolimbra::Problem::student_t(lower, upper, cov, 5, mean));
  EXPECT_TRUE(same_bits(r.value, cpp.value));
  EXPECT_TRUE(same_bits(r.error, cpp.error));
  EXPECT_EQ(r.evaluations, cpp.evaluations);
  EXPECT_EQ(r.status, TVL_CONVERGED);

  // NULL cov is the identity, NULL mean zero: a product of univariate probabilities.
  ASSERT_EQ(tvl_mvn(2, lower.data(), upper.data(), nullptr, nullptr, nullptr, &r), TVL_OK);
  // Only the first two entries of the arrays are read, since n is 2: [-1, 1] times (-inf, 1.5],
  // about 0.6827 * 0.9332 = 0.637.
  EXPECT_NEAR(r.value, (tvl_normal_cdf(1) - tvl_normal_cdf(-1)) * tvl_normal_cdf(1.5), 1e-6);

  const double bl[2] = {-inf, -inf}, bu[2] = {0, 0};
  ASSERT_EQ(tvl_bvn(bl, bu, 0.5, &r), TVL_OK);
  // The quadrant below the means is 1/4 + asin(rho) / (2 pi): for rho = 0.5 that is 1/4 + 1/12 =
  // 1/3.
  EXPECT_NEAR(r.value, 1.0 / 3, 1e-15);
  EXPECT_EQ(r.method, TVL_METHOD_DIRECT);
  ASSERT_EQ(tvl_bvt(bl, bu, -0.5, 3, &r), TVL_OK);
  // The same formula holds for the centred t whatever nu is, and rho = -0.5 gives 1/4 - 1/12 =
  // 1/6.
  EXPECT_NEAR(r.value, 1.0 / 6, 1e-15);

  EXPECT_EQ(tvl_normal_cdf(-3), tavolimbra::normal_cdf(-3));
  EXPECT_EQ(tvl_normal_sf(3), tavolimbra::normal_sf(3));
  EXPECT_EQ(tvl_normal_log_cdf(-40), tavolimbra::normal_log_cdf(-40));
  EXPECT_EQ(tvl_normal_quantile(1e-10), tavolimbra::normal_quantile(1e-10));
  EXPECT_EQ(tvl_t_cdf(-3, 2.5), tavolimbra::student_t_cdf(-3, 2.5));
  EXPECT_EQ(tvl_t_sf(3, 2.5), tavolimbra::student_t_sf(3, 2.5));
  EXPECT_EQ(tvl_t_log_cdf(-3, 2.5), tavolimbra::student_t_log_cdf(-3, 2.5));
  EXPECT_EQ(tvl_t_quantile(0.01, 2.5), tavolimbra::student_t_quantile(0.01, 2.5));
}

TEST(CApi, BadArgumentsGiveTheCodeAndTheMessage) {
  const double nan = std::nan("");
  const V lower{-1, nan}, upper{1, 1};
  // Recognizable non-default contents, so that a refused call that cleared or filled the result
  // would show.
  tvl_result r{0.5, 0.25, TVL_BUDGET_EXHAUSTED, 7, TVL_METHOD_LATTICE};
  const tvl_result before = r;
  // Captures by reference and so looks at r as it is when called. Going field by field keeps any
  // padding bytes in the struct out of the comparison.
  auto untouched = [&] {
    return same_bits(r.value, before.value) && same_bits(r.error, before.error) &&
           r.evaluations == before.evaluations && r.status == before.status &&
           r.method == before.method;
  };
  EXPECT_EQ(tvl_mvn(2, lower.data(), upper.data(), nullptr, nullptr, nullptr, &r),
            TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "lower[1] is NaN");
  EXPECT_TRUE(untouched());
  // The upper limits serve as both bounds here and below, because lower holds the NaN and would be
  // a second bad argument.
  EXPECT_EQ(tvl_mvt(2, -1, upper.data(), upper.data(), nullptr, nullptr, nullptr, &r),
            TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "nu must be positive (got -1)");
  EXPECT_EQ(tvl_mvn(2, nullptr, upper.data(), nullptr, nullptr, nullptr, &r), TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "lower is NULL");
  tvl_options o = tvl_default_options();
  o.method = 42;
  EXPECT_EQ(tvl_mvn(2, upper.data(), upper.data(), nullptr, nullptr, &o, &r), TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "method 42 is not a method");
  o = tvl_default_options();
  o.abs_tol = nan;
  EXPECT_EQ(tvl_mvn(2, upper.data(), upper.data(), nullptr, nullptr, &o, &r), TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "abs_tol is NaN");
  const double bl[2] = {0, 0}, bu[2] = {1, 1};
  EXPECT_EQ(tvl_bvn(bl, bu, 1.5, &r), TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "rho must be in [-1, 1] (got 1.5)");
  EXPECT_EQ(tvl_bvt(bl, bu, 0.5, nan, &r), TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "nu is NaN");
  // r is not reset between the calls, so this one check covers all the refusals above.
  EXPECT_TRUE(untouched());

  // The message belongs to the thread that failed.
  std::string other;
  // The text is copied inside the thread, where tvl_last_error() answers for that thread, and
  // join() completes before the copy is read.
  std::thread([&] {
    tvl_result x;
    tvl_bvn(bl, bu, nan, &x);
    other = tvl_last_error();
  }).join();
  EXPECT_EQ(other, "rho is NaN");
  EXPECT_STREQ(tvl_last_error(), "nu is NaN");
}

TEST(CApi, BatchesTakeSharedAndStridedArrays) {
  constexpr std::size_t count = 5, n = 3;
  V lower(count * n), upper(count * n), cov(count * n * n), mean(count * n);
  const V shared_cov{1, .4, .2, .4, 1, .4, .2, .4, 1};
  for (std::size_t k = 0; k < count; ++k)
    for (std::size_t i = 0; i < n; ++i) {
      // Limits and means shift with k, so a batch that mixed up its problems would give visibly
      // different values.
      lower[k * n + i] = -1.0 - 0.2 * k;
      upper[k * n + i] = i == 1 ? inf : 0.5 + 0.1 * i;
      mean[k * n + i] = 0.1 * k;
      // Only the diagonal grows with k, from 1 at k = 0 to 2 at k = 4. Adding to the diagonal
      // keeps each matrix positive definite while making it different from its neighbours.
      for (std::size_t j = 0; j < n; ++j)
        cov[k * n * n + i * n + j] = shared_cov[i * n + j] * (1 + 0.25 * k * (i == j));
    }
  std::vector<tvl_result> strided(count), shared(count);
  // Strides count doubles from one problem to the next: 9 for the matrices and 3 for the means.
  ASSERT_EQ(tvl_mvt_batch(count, n, 4, lower.data(), upper.data(), cov.data(), n * n, mean.data(),
                          n, nullptr, 2, strided.data()),
            TVL_OK);
  // Stride 0 reuses the one matrix for every problem.
  ASSERT_EQ(tvl_mvn_batch(count, n, lower.data(), upper.data(), shared_cov.data(), 0, nullptr, 0,
                          nullptr, 3, shared.data()),
            TVL_OK);
  for (std::size_t k = 0; k < count; ++k) {
    tvl_result one;
    ASSERT_EQ(
        tvl_mvt(n, 4, &lower[k * n], &upper[k * n], &cov[k * n * n], &mean[k * n], nullptr, &one),
        TVL_OK);
    // The batches ran on 2 and 3 threads, so equal bits also require that the thread count does
    // not influence a value.
    EXPECT_TRUE(same_bits(one.value, strided[k].value)) << k;
    ASSERT_EQ(tvl_mvn(n, &lower[k * n], &upper[k * n], shared_cov.data(), nullptr, nullptr, &one),
              TVL_OK);
    EXPECT_TRUE(same_bits(one.value, shared[k].value)) << k;
  }
  // One bad problem refuses the batch, with its index in the message.
  lower[3 * n + 2] = std::nan("");
  EXPECT_EQ(tvl_mvn_batch(count, n, lower.data(), upper.data(), shared_cov.data(), 0, nullptr, 0,
                          nullptr, 1, shared.data()),
            TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "problem 3: lower[2] is NaN");
  // The NaN is still in lower, so the expected message also fixes the order: the stride is refused
  // before a problem's entries are.
  EXPECT_EQ(tvl_mvn_batch(count, n, lower.data(), upper.data(), cov.data(), 4, nullptr, 0, nullptr,
                          1, shared.data()),
            TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "cov_stride must be 0 (one shared matrix) or 9 (got 4)");
}

// Each problem its own outcome: a bad entry and a refused option do not stop the others,
// and their errors keep their parts, by problem, until the thread's next such call.
TEST(CApi, BatchEachGivesEveryProblemItsOutcome) {
  constexpr std::size_t count = 4, n = 3;
  const V cov{1, .4, .2, .4, 1, .4, .2, .4, 1};
  V lower(count * n, -1.0), upper(count * n, 1.0);
  lower[2 * n + 1] = std::nan("");
  std::vector<tvl_result> results(count);
  std::vector<int> codes(count, -1);
  // The return value speaks only for the call as a whole and is TVL_OK despite the bad problem;
  // callers must look at codes before using a result.
  ASSERT_EQ(tvl_mvn_batch_each(count, n, lower.data(), upper.data(), cov.data(), 0, nullptr, 0,
                               nullptr, 2, results.data(), codes.data()),
            TVL_OK);
  EXPECT_EQ(codes, (std::vector<int>{TVL_OK, TVL_OK, TVL_INVALID_ARGUMENT, TVL_OK}));
  EXPECT_STREQ(tvl_batch_error(2), "lower[1] is NaN");
  EXPECT_STREQ(tvl_batch_error_argument(2), "lower");
  EXPECT_STREQ(tvl_batch_error_reason(2), "is NaN");
  EXPECT_EQ(tvl_batch_error_index(2, 0), 1);
  // lower is a vector, so its error has one index, and asking for a second gives -1.
  EXPECT_EQ(tvl_batch_error_index(2, 1), -1);
  EXPECT_STREQ(tvl_batch_error(0), "");
  // count is one past the last problem and is answered like a problem that succeeded.
  EXPECT_STREQ(tvl_batch_error(count), "");
  tvl_result one;
  ASSERT_EQ(tvl_mvn(n, &lower[0], &upper[0], cov.data(), nullptr, nullptr, &one), TVL_OK);
  // These three problems have identical inputs, so one single call checks them all; problem 2 was
  // refused and its result is not read.
  for (std::size_t k : {0u, 1u, 3u}) EXPECT_TRUE(same_bits(one.value, results[k].value)) << k;

  // A method the problems cannot take is refused per problem too (t with a real nu).
  tvl_options o = tvl_default_options();
  o.method = TVL_METHOD_ADAPTIVE;
  // Removes the earlier NaN, leaving the method as the only reason for refusal.
  lower[2 * n + 1] = -1.0;
  ASSERT_EQ(tvl_mvt_batch_each(count, n, 2.5, lower.data(), upper.data(), cov.data(), 0, nullptr, 0,
                               &o, 1, results.data(), codes.data()),
            TVL_OK);
  EXPECT_EQ(codes, std::vector<int>(count, TVL_INVALID_ARGUMENT));
  EXPECT_STREQ(tvl_batch_error(3), "method adaptive needs an integer nu (got 2.5)");
  EXPECT_STREQ(tvl_batch_error_argument(3), "method");
  // What stops the whole call is the call's error.
  EXPECT_EQ(tvl_mvn_batch_each(count, n, lower.data(), upper.data(), cov.data(), 0, nullptr, 0,
                               nullptr, 1, results.data(), nullptr),
            TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "codes is NULL");
  EXPECT_STREQ(tvl_last_error_argument(), "codes");
}

// The parts of the last error, the batch's position and the thread limit.
TEST(CApi, LastErrorHasItsParts) {
  const V lower{-1, -1}, upper{1, 1}, cov{1, 0.5, 0.4, 1};
  tvl_result r;
  ASSERT_EQ(tvl_mvn(2, lower.data(), upper.data(), cov.data(), nullptr, nullptr, &r),
            TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "cov is not symmetric (cov[1][0] is 0.4, cov[0][1] is 0.5)");
  EXPECT_STREQ(tvl_last_error_argument(), "cov");
  // A matrix entry has two indices, row then column; position 2 is past them and gives -1.
  EXPECT_EQ(tvl_last_error_index(0), 1);
  EXPECT_EQ(tvl_last_error_index(1), 0);
  EXPECT_EQ(tvl_last_error_index(2), -1);
  // A single call has no batch position, which is reported as -1.
  EXPECT_EQ(tvl_last_error_problem(), -1);
  const V two_lower{-1, -1, -1, std::nan("")}, two_upper{1, 1, 1, 1};
  std::vector<tvl_result> results(2);
  // Entry 3 of the flat array is problem 1, index 1, since 3 = 1 * 2 + 1.
  ASSERT_EQ(tvl_mvn_batch(2, 2, two_lower.data(), two_upper.data(), nullptr, 0, nullptr, 0, nullptr,
                          1, results.data()),
            TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "problem 1: lower[1] is NaN");
  EXPECT_EQ(tvl_last_error_problem(), 1);
  // The reason carries neither the problem prefix nor the argument's name, unlike the full
  // message.
  EXPECT_STREQ(tvl_last_error_reason(), "is NaN");

  tvl_options o = tvl_default_options();
  o.threads = tvl_max_threads() + 1;
  EXPECT_EQ(tvl_mvn(2, lower.data(), upper.data(), nullptr, nullptr, &o, &r), TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error_argument(), "threads");
  // This limit applies to the batch's own threads argument, separate from the threads field of the
  // options tested above.
  EXPECT_EQ(tvl_mvn_batch(2, 2, two_upper.data(), two_upper.data(), nullptr, 0, nullptr, 0, nullptr,
                          5000, results.data()),
            TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "threads must be at most 1024 (got 5000)");
}

}  // namespace
