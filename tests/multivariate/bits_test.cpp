// The multivariate normal and t routines against a second, independent transcription of
// their algorithms (tests/reference/bits_multivariate.py), compared to the bit: every output
// of the two preparations, the two integrands at points and whole driver calls with their
// continuation passes, value, error estimate and status.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/bit_cases.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

// Keys under which a case stores its values. Those below 40 are inputs and those from 40 up are
// expected results. The numbers must stay in step with the table, since lookups go by number.
enum Field {
  kOp = 1,
  kN = 2,
  kNu = 3,
  kMaxcalls = 4,
  kAbstol = 5,
  kReltol = 6,
  kLower = 20,
  kUpper = 21,
  kKinds = 22,
  kCorr = 23,
  kPoints = 24,
  kNinf = 40,
  kTlower = 41,
  kTupper = 42,
  kTkinds = 43,
  kChol = 44,
  kWork = 45,
  kPlow = 46,
  kPhigh = 47,
  kFnc = 48,
  kValue = 49,
  kErrest = 50,
  kStatus = 51,
  kPasses = 52,
};

// Routine a case exercises. Each test passes one of these to for_each to select its cases, so
// these values too must agree with the table.
enum Op { kNcvsrt = 1, kMvtsrt = 2, kMvnfnc = 3, kFncmvt = 4, kSadmvn = 5, kSadmvt = 6 };

using Case = tavolimbra::testing::BitCase;
using tavolimbra::testing::same_bits;

::testing::AssertionResult matches(const char* what, const std::vector<double>& got,
                                   const std::vector<double>& want) {
  // Only a result that is too short fails here. Entries of got beyond want.size() are ignored, so
  // the table decides how much is compared.
  if (got.size() < want.size())
    return ::testing::AssertionFailure() << what << ": length " << got.size();
  // Stops at the first differing entry. Hexfloat shows the exact value, so a difference in the
  // last bit is visible in the message.
  for (std::size_t i = 0; i < want.size(); ++i)
    if (!same_bits(got[i], want[i]))
      return ::testing::AssertionFailure()
             << std::hexfloat << what << "[" << i << "] = " << got[i] << ", expected " << want[i];
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult matches(const char* what, double got, double want) {
  return matches(what, std::vector<double>{got}, std::vector<double>{want});
}

// A named array because a string literal cannot be a template argument.
constexpr char kTable[] = "bits_multivariate.csv";
class MultivariateBits : public tavolimbra::testing::BitCaseSuite<kTable, 1> {
 protected:
  // Returns the number of cases run, which each test compares with a fixed count: a table that
  // lost cases would otherwise pass unnoticed. The second lambda labels a case by its n and nu.
  template <class Body>
  static int for_each(int op, Body body) {
    return BitCaseSuite::for_each(op, body, [](const Case& c) {
      return ", n " + std::to_string(c.integer(kN)) + ", nu " + std::to_string(c.integer(kNu));
    });
  }
};

// Outputs start as -99 (kinds 7), as in the generator, so entries left alone are seen.
void check_preparation(const Case& c, bool t) {
  const int n = c.integer(kN), nu = c.integer(kNu);
  const auto lower = c.array(kLower), upper = c.array(kUpper), corr = c.array(kCorr);
  const auto kinds = c.ints(kKinds);
  std::vector<double> work(n, -99.0), tlower(n, -99.0), tupper(n, -99.0);
  // Packed lower triangle with its diagonal: n = 4 takes 10 entries, against 6 for corr, which
  // leaves the diagonal out.
  std::vector<double> chol(n * (n + 1) / 2, -99.0);
  std::vector<int> tkinds(n, 7);
  int ninf = -1;
  double plow = -99.0, phigh = -99.0;
  if (t)
    mvtsrt_(&n, &nu, lower.data(), upper.data(), corr.data(), kinds.data(), work.data(), &ninf,
            tlower.data(), tupper.data(), tkinds.data(), chol.data(), &plow, &phigh);
  else
    ncvsrt_(&n, lower.data(), upper.data(), corr.data(), kinds.data(), work.data(), &ninf,
            tlower.data(), tupper.data(), tkinds.data(), chol.data(), &plow, &phigh);
  EXPECT_EQ(ninf, c.integer(kNinf));
  // Vector equality also requires the lengths to agree, unlike matches.
  EXPECT_EQ(tkinds, c.ints(kTkinds));
  EXPECT_TRUE(matches("tlower", tlower, c.array(kTlower)));
  EXPECT_TRUE(matches("tupper", tupper, c.array(kTupper)));
  EXPECT_TRUE(matches("chol", chol, c.array(kChol)));
  EXPECT_TRUE(matches("y", work, c.array(kWork)));
  EXPECT_TRUE(matches("plow", plow, c.scalar(kPlow)));
  EXPECT_TRUE(matches("phigh", phigh, c.scalar(kPhigh)));
}

TEST_F(MultivariateBits, NormalPreparation) {
  EXPECT_EQ(for_each(kNcvsrt, [](const Case& c) { check_preparation(c, false); }), 10);
}

TEST_F(MultivariateBits, TPreparation) {
  EXPECT_EQ(for_each(kMvtsrt, [](const Case& c) { check_preparation(c, true); }), 32);
}

void check_integrand(const Case& c, bool t) {
  const int n = c.integer(kN), nu = c.integer(kNu);
  const auto lower = c.array(kLower), upper = c.array(kUpper), corr = c.array(kCorr);
  const auto kinds = c.ints(kKinds);
  int ninf = -1;
  double plow = -99.0, phigh = -99.0;
  // This call must come before the integrand is evaluated: it leaves the prepared problem in state
  // that fncmvt_ or mvnfnc_ reads below, as those take only a dimension and a point. Here corr
  // precedes the limits, unlike in the preparations and drivers.
  const double result =
      t ? mvtnit_(&n, &nu, corr.data(), lower.data(), upper.data(), kinds.data(), &ninf, &plow,
                  &phigh)
        : mvnnit_(&n, corr.data(), lower.data(), upper.data(), kinds.data(), &ninf, &plow, &phigh);
  EXPECT_EQ(result, 0.0);
  EXPECT_EQ(ninf, c.integer(kNinf));
  EXPECT_TRUE(matches("plow", plow, c.scalar(kPlow)));
  EXPECT_TRUE(matches("phigh", phigh, c.scalar(kPhigh)));
  // A case without integrand values checks the preparation alone.
  if (!c.has(kFnc)) return;
  // Unbounded variables drop out and one more dimension is saved, so n = 5 with ninf = 1 leaves 3.
  const int ndim = n - ninf - 1;
  const auto points = c.array(kPoints);
  const auto expected = c.array(kFnc);
  std::vector<double> values;
  // Points lie end to end, ndim coordinates each: with ndim = 3, point 2 starts at index 6.
  for (std::size_t p = 0; p < expected.size(); ++p)
    values.push_back(t ? fncmvt_(&ndim, &points[p * ndim]) : mvnfnc_(&ndim, &points[p * ndim]));
  EXPECT_TRUE(matches("integrand", values, expected));
}

TEST_F(MultivariateBits, NormalIntegrandAtPoints) {
  EXPECT_EQ(for_each(kMvnfnc, [](const Case& c) { check_integrand(c, false); }), 10);
}

TEST_F(MultivariateBits, TIntegrandAtPoints) {
  EXPECT_EQ(for_each(kFncmvt, [](const Case& c) { check_integrand(c, true); }), 24);
}

void check_driver(const Case& c, bool t, int* statuses, int* continued) {
  const int n = c.integer(kN), nu = c.integer(kNu), maxcalls = c.integer(kMaxcalls);
  const double abstol = c.scalar(kAbstol), reltol = c.scalar(kReltol);
  const auto lower = c.array(kLower), upper = c.array(kUpper), corr = c.array(kCorr);
  const auto kinds = c.ints(kKinds);
  double errest = -99.0, value = -99.0;
  int status = -1;
  if (t)
    sadmvt_(&n, &nu, lower.data(), upper.data(), kinds.data(), corr.data(), &maxcalls, &abstol,
            &reltol, &errest, &value, &status);
  else
    sadmvn_(&n, lower.data(), upper.data(), kinds.data(), corr.data(), &maxcalls, &abstol, &reltol,
            &errest, &value, &status);
  EXPECT_TRUE(matches("value", value, c.scalar(kValue)));
  EXPECT_TRUE(matches("errest", errest, c.scalar(kErrest)));
  EXPECT_EQ(status, c.integer(kStatus));
  // The range test keeps an unexpected status, already reported above when it differs from the
  // table, from writing outside the three counters.
  if (status >= 0 && status <= 2) ++statuses[status];
  // The pass count is the table's, as the driver does not return one.
  if (c.integer(kPasses) > 1) ++*continued;
}

TEST_F(MultivariateBits, WholeDriverCalls) {
  // Both families add to the same counters, so the bounds below apply to all 35 calls together.
  int statuses[3] = {}, continued = 0;
  const int normal =
      for_each(kSadmvn, [&](const Case& c) { check_driver(c, false, statuses, &continued); });
  const int t =
      for_each(kSadmvt, [&](const Case& c) { check_driver(c, true, statuses, &continued); });
  EXPECT_EQ(normal, 18);
  EXPECT_EQ(t, 17);
  // The table reaches every ending: tolerance met, budget spent, refusal, with passes.
  EXPECT_GE(statuses[0], 20);
  EXPECT_GE(statuses[1], 4);
  EXPECT_EQ(statuses[2], 4);
  EXPECT_GE(continued, 12);
}

}  // namespace
