// The tool's own checks and plumbing, in-process: number spellings, the positive
// semi-definite test at its boundary, the batch evaluation contract and the progress line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app.hpp"
#include "problem.hpp"
#include "report.hpp"

namespace {

using namespace tavolimbra::cli;
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Checks, NumberSpellings) {
  // The last entry is subnormal: 4.9e-324 rounds to the smallest positive double and has to be
  // read, not refused as out of range.
  const std::pair<const char*, double> accepted[] = {
      {"1.5", 1.5},  {" 2 ", 2.0},        {"-3e-2", -0.03},
      {".5", 0.5},   {"+4", 4.0},         {"inf", inf},
      {"+Inf", inf}, {"-infinity", -inf}, {"4.9e-324", std::numeric_limits<double>::denorm_min()},
  };
  for (const auto& [text, value] : accepted) EXPECT_EQ(parse_real(text, "x"), value) << text;
  // At the other end of the range 1e999 overflows and is refused, although inf is accepted when
  // written out. A valid start is not enough either: strtod alone would read 1.5x as 1.5 and 0x10
  // as 16.
  for (const char* text : {"", "abc", "nan", "-nan", "1.5x", "--1", "+-1", "0x10", "1e999"})
    EXPECT_THROW(parse_real(text, "x"), InputError) << text;

  // Comma, semicolon, blank and tab all separate, and a comma with the blank after it counts as
  // one separator, so this list has five entries.
  EXPECT_EQ(parse_real_list("1, 2;3 4\t-inf", "l"), (std::vector<double>{1, 2, 3, 4, -inf}));
  EXPECT_TRUE(parse_real_list("  ", "l").empty());
  // Blank text is an empty list, but a trailing comma announces another entry and is refused.
  EXPECT_THROW(parse_real_list("1,2,", "l"), InputError);

  // The last two arguments bound the value: below, 2147483648 is one above its upper limit and -1
  // lies under the lower limit 1. A whole number may also be spelled as a real, as in 1e5.
  EXPECT_EQ(parse_integer("100000", "n", 1, 10000000), 100000);
  EXPECT_EQ(parse_integer("1e5", "n", 1, 10000000), 100000);
  EXPECT_THROW(parse_integer("2147483648", "n", 1, 2147483647), InputError);
  EXPECT_THROW(parse_integer("-1", "n", 1, 10), InputError);
}

TEST(Checks, SmallestEigenvalue) {
  // A 2x2 correlation matrix has the eigenvalues 1 + r and 1 - r, here 1.3 and 0.7.
  EXPECT_NEAR(smallest_eigenvalue({1, 0.3, 0.3, 1}, 2), 0.7, 1e-15);
  // Equal correlations r among n variables: eigenvalues 1 + (n - 1) r and 1 - r.
  for (double r : {-0.25, 0.4, 0.9}) {
    const int n = 5;
    std::vector<double> m(n * n, r);
    for (int i = 0; i < n; ++i) m[i * n + i] = 1.0;
    // With n = 5 the smaller formula depends on the sign of r: -0.25 gives 1 + 4 r = 0, while 0.4
    // and 0.9 give 1 - r = 0.6 and 0.1. A tolerance relative to the value would leave no room at
    // the exact zero.
    EXPECT_NEAR(smallest_eigenvalue(m, n), std::min(1 + (n - 1) * r, 1 - r), 1e-14) << r;
  }
}

TEST(Checks, SingularCorrelationMatricesAreAcceptedIndefiniteOnesNot) {
  // Three variables with equal correlations -1/2 are singular (their sum is constant);
  // a little further the matrix is indefinite. A correlation of exactly 1 is singular too.
  EXPECT_NO_THROW(correlation_from_list({-0.5, -0.5, -0.5}, 3, "corr"));
  // The smallest eigenvalue for three variables is 1 + 2 r when r is negative: 0 at -0.5 and -0.02
  // at -0.51. Rounding can push a computed zero slightly negative, so a test on eigenvalues needs
  // some slack, but less than 0.02.
  EXPECT_THROW(correlation_from_list({-0.51, -0.51, -0.51}, 3, "corr"), InputError);
  // Variables 1 and 2 coincide here, so the matrix stays semi-definite only because their
  // correlations with the third are equal.
  EXPECT_NO_THROW(correlation_from_list({1.0, 0.3, 0.3}, 3, "corr"));
  // The packed triangle and the full matrix describe the same problem.
  EXPECT_EQ(correlation_from_list({1, 0.5, 0.3, 0.5, 1, 0.2, 0.3, 0.2, 1}, 3, "corr"),
            (std::vector<double>{0.5, 0.3, 0.2}));
  EXPECT_EQ(correlation_from_rows({{1, 0.5}, {0.5, 1}}, 2, "corr"), std::vector<double>{0.5});
  EXPECT_THROW(correlation_from_rows({{1, 0.5}, {0.5}}, 2, "corr"), InputError);
}

// Sets only the type and the point; the tests hand these problems to evaluate_all without calling
// complete_and_check.
Problem cdf_at(double x) {
  Problem p;
  p.type = ProblemType::cdf;
  p.x = x;
  return p;
}

TEST(Checks, BatchEvaluationKeepsInputOrderAndPlacesRefusals) {
  Problem refused;
  refused.upper.assign(5, 0.0);
  refused.maxcalls = 10;  // below one rule application of the four-dimensional integral
  // The small budget has to pass here, because the test expects the refusal from evaluate_all.
  complete_and_check(refused, std::nullopt);
  const std::vector<Problem> problems = {cdf_at(0.0), refused, cdf_at(-inf), cdf_at(inf)};
  std::vector<std::string> errors;
  std::vector<std::size_t> reported;
  const auto results =
      evaluate_all(problems, errors, [&](std::size_t done) { reported.push_back(done); });
  ASSERT_EQ(results.size(), 4u);
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(results[0].value, 0.5);
  EXPECT_EQ(results[2].value, 0.0);
  EXPECT_EQ(results[3].value, 1.0);
  EXPECT_TRUE(errors[0].empty() && errors[2].empty() && errors[3].empty());
  // The message sits at the index of the refused problem, and the problems after it are still
  // evaluated.
  EXPECT_NE(errors[1].find("maxcalls 10"), std::string::npos) << errors[1];
  // The count covers finished problems, refused ones included, so it still reaches 4.
  EXPECT_EQ(reported, (std::vector<std::size_t>{1, 2, 3, 4}));
}

TEST(Checks, ThreadedBatchGivesTheOneThreadResultsAndMessages) {
  // Multivariate problems of every sort between quick ones, one of them refused.
  std::vector<Problem> problems;
  for (int k = 0; k < 6; ++k) {
    Problem mvn;
    mvn.upper = {0.0, 0.5 * k, 1.0, -0.25};
    // Six entries are the packed triangle for four variables, 4 * 3 / 2.
    mvn.corr = {0.5, 0.3, 0.2, 0.1, 0.4, 0.25};
    mvn.abstol = 1e-5;
    Problem mvt = mvn;
    mvt.type = ProblemType::mvt;
    mvt.nu = 3 + k;
    for (Problem* p : {&mvn, &mvt}) {
      complete_and_check(*p, p->corr);
      problems.push_back(*p);
    }
    problems.push_back(cdf_at(0.125 * k));
  }
  // Each round of k appends mvn, mvt and cdf in that order, so index 4 is the mvt problem of k =
  // 1.
  problems[4].maxcalls = 10;  // below one rule application
  std::vector<std::string> one_errors, many_errors;
  const auto one = evaluate_all(problems, one_errors, {});
  std::vector<std::size_t> reported;
  // The callback appends to a plain vector without a lock, so evaluate_all must not run it from
  // two threads at once.
  const auto many = evaluate_all(
      problems, many_errors, [&](std::size_t done) { reported.push_back(done); }, 3);
  ASSERT_EQ(many.size(), problems.size());
  EXPECT_EQ(many_errors, one_errors);
  EXPECT_FALSE(one_errors[4].empty());
  for (std::size_t i = 0; i < problems.size(); ++i) {
    // Comparing bytes demands identical bits: 0.0 and -0.0 differ, and a NaN matches its own copy,
    // which == would deny.
    EXPECT_EQ(std::memcmp(&many[i].value, &one[i].value, sizeof(double)), 0) << i;
    EXPECT_EQ(std::memcmp(&many[i].errest, &one[i].errest, sizeof(double)), 0) << i;
    EXPECT_EQ(many[i].status, one[i].status) << i;
    EXPECT_EQ(many[i].has_estimate, one[i].has_estimate) << i;
  }
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), problems.size());
  // Counts may repeat or skip with several threads; they must only never fall, and must end at the
  // total.
  for (std::size_t i = 1; i < reported.size(); ++i) EXPECT_LE(reported[i - 1], reported[i]);
}

TEST(Checks, ProgressLineOnlyForLongBatchesOnATerminal) {
  const std::size_t long_batch = ProgressLine::min_batch;
  const std::size_t short_batch = ProgressLine::min_batch - 1;
  for (const auto& [terminal, total, shown] :
       {std::tuple{true, long_batch, true}, std::tuple{false, long_batch, false},
        std::tuple{true, short_batch, false}}) {
    std::ostringstream out;
    ProgressLine line(out, terminal, total, std::chrono::milliseconds(0));
    for (std::size_t done = 1; done <= total; ++done) line.update(done);
    line.finish();
    if (!shown) {
      EXPECT_EQ(out.str(), "") << terminal << " " << total;
      continue;
    }
    const std::string text = out.str();
    // The carriage return redraws the line in place, and the closing \r\033[K erases it, so
    // nothing of the counter stays on the terminal.
    const std::string last =
        "\r" + std::to_string(total) + "/" + std::to_string(total) + " problems (100%)\r\033[K";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    // This ties the test to min_batch: with 50 problems, for example, the first update would stand
    // for 2%.
    EXPECT_NE(text.find("\r1/" + std::to_string(total) + " problems (1%)"), std::string::npos);
  }
}

TEST(Checks, BatchDrawsProgressOnlyWhenStandardErrorIsATerminal) {
  std::string input;
  // Twenty more than the threshold, so only the terminal flag decides whether the counter appears.
  const std::size_t total = ProgressLine::min_batch + 20;
  for (std::size_t i = 0; i < total; ++i) input += "{\"problem\": \"cdf\", \"x\": 0.25}\n";
  const char* argv[] = {"tavolimbra", "batch"};
  for (bool terminal : {true, false}) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run(2, argv, in, out, err, terminal), 0);
    const std::string counter = std::to_string(total) + "/" + std::to_string(total);
    // Comparing the search result with the flag checks both cases: present on a terminal, absent
    // otherwise.
    EXPECT_EQ(err.str().find(counter) != std::string::npos, terminal) << err.str();
    std::size_t results = 0;
    // One output line per problem, with or without the progress line.
    for (char c : out.str()) results += c == '\n';
    EXPECT_EQ(results, total);
  }
}

}  // namespace
