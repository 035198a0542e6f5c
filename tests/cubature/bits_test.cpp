// The cubature routines against a second, independent transcription of their algorithms
// (tests/reference/bits_cubature.py), compared to the bit: rule tables for 1 to 20
// dimensions, generator sums, the rule over regions of several pieces, the choice of axis,
// and whole adaptive runs, fresh and continued, with every entry of the stored regions, and
// runs whose tolerance is exactly the total error of one of their passes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "support/bit_cases.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

// The integrands of the table, written operation for operation as in the Python generator.
constexpr double kOscA[4] = {1.25, -0.75, 0.5, 1.5};
constexpr double kOscB[4] = {2.5, 1.75, 3.0, 0.625};
constexpr double kPeakC[4] = {0.625, 1.125, 0.875, 1.375};
constexpr double kGaussG[4] = {40.0, 25.0, 60.0, 30.0};
constexpr double kGaussU[4] = {0.3, 0.7, 0.45, 0.6};

// Shared by the four integrands, because the routines take a plain function pointer that can carry
// no counter of its own. A case sets it to zero before the call it measures, or the previous
// case's count would be added in.
long calls = 0;

// The index i % 4 reuses the four coefficients from the fifth coordinate on, so one function
// serves any number of dimensions. Sum and product grow in a fixed order, since regrouping them
// could change the last bit.
double oscillating(const int* ndim, const double* x) {
  ++calls;
  double s = 0.0, p = 1.0;
  for (int i = 0; i < *ndim; ++i) {
    s = s + kOscA[i % 4] * x[i];
    p = p * std::cos(kOscB[i % 4] * x[i]);
  }
  return std::exp(s * 0.5) * p;
}

double corner_peak(const int* ndim, const double* x) {
  ++calls;
  double s = 1.0;
  for (int i = 0; i < *ndim; ++i) s = s + kPeakC[i % 4] * x[i];
  double r = 1.0;
  // Runs ndim + 1 times, giving s^3 in two dimensions. The power is multiplied out because
  // std::pow may round differently.
  for (int j = 0; j <= *ndim; ++j) r = r * s;
  return 1.0 / r;
}

double gaussian_peak(const int* ndim, const double* x) {
  ++calls;
  double s = 0.0;
  for (int i = 0; i < *ndim; ++i) {
    const double d = x[i] - kGaussU[i % 4];
    s = s + kGaussG[i % 4] * (d * d);
  }
  return std::exp(-s);
}

// Reads x[1] whatever the dimension, so a case naming it needs at least two dimensions.
double nan_corner(const int*, const double* x) {
  ++calls;
  if (x[0] > 0.5 && x[1] > 0.5) return std::numeric_limits<double>::quiet_NaN();
  return x[0] + x[1];
}

// Id 3 has no label of its own and reaches gaussian_peak through the default, as would any
// unlisted id.
tavolimbra_integrand integrand(int id) {
  switch (id) {
    case 1:
      return oscillating;
    case 2:
      return corner_peak;
    case 4:
      return nan_corner;
    default:
      return gaussian_peak;
  }
}

// The values are the field keys of the table rows, so they must agree with the file and cannot be
// renumbered here alone. Keys below 40 describe a call, those from 40 on hold what it must
// produce.
enum Field {
  kOp = 1,
  kNdim = 2,
  kIntegrand = 3,
  kMincalls = 4,
  kMaxcalls = 5,
  kAbstol = 6,
  kReltol = 7,
  kWorklen = 8,
  kDivaxis = 9,
  kChain = 10,
  kLower = 20,
  kUpper = 21,
  kWidth = 22,
  kGenerator = 23,
  kCenter = 24,
  kWeights = 40,
  kGenerators = 41,
  kResult = 42,
  kRegerror = 43,
  kDivaxisOut = 44,
  kDifcalls = 45,
  kCalls = 46,
  kGeneratorOut = 47,
  kMincallsOut = 48,
  kStatus = 49,
  kValue = 50,
  kErrest = 51,
  kStore = 52,
  kNregions = 53,
};

using Case = tavolimbra::testing::BitCase;
using tavolimbra::testing::same_bits;

// Generator components: a zero may come back with either sign after the sign walk.
bool same_generator(double a, double b) { return same_bits(a, b) || (a == 0.0 && b == 0.0); }

::testing::AssertionResult arrays_match(const std::vector<double>& got,
                                        const std::vector<double>& want, bool generator) {
  // Comes first so that want[i] below stays within bounds.
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << "length " << got.size() << " vs " << want.size();
  for (std::size_t i = 0; i < got.size(); ++i)
    if (!(generator ? same_generator(got[i], want[i]) : same_bits(got[i], want[i])))
      return ::testing::AssertionFailure()
             << std::hexfloat << "element " << i << ": " << got[i] << ", expected " << want[i];
  return ::testing::AssertionSuccess();
}

// One dimension has one generator fewer, which sizes the tables: 20 weights and 5 components for
// ndim 1, 24 weights and 12 components for ndim 2.
int rule_length(int ndim) { return ndim == 1 ? 5 : 6; }

constexpr char kTable[] = "bits_cubature.csv";
using CubatureBits = tavolimbra::testing::BitCaseSuite<kTable>;

TEST_F(CubatureBits, RuleTablesForEveryDimension) {
  const int n = for_each(1, [](const Case& c) {
    const int ndim = c.integer(kNdim);
    const int rulelen = rule_length(ndim);
    // Prefilled with -1 so that an entry bsinit_ leaves unwritten shows up as a mismatch wherever
    // the expected entry differs from -1.
    std::vector<double> weights(4 * rulelen, -1.0), generators(ndim * rulelen, -1.0);
    bsinit_(&ndim, weights.data(), &rulelen, generators.data());
    EXPECT_TRUE(arrays_match(weights, c.array(kWeights), false)) << "weights, ndim " << ndim;
    EXPECT_TRUE(arrays_match(generators, c.array(kGenerators), false))
        << "generators, ndim " << ndim;
  });
  // Fixes the number of cases, so a table that lost rows cannot pass by comparing nothing.
  EXPECT_EQ(n, 20);
}

TEST_F(CubatureBits, GeneratorSums) {
  const int n = for_each(2, [](const Case& c) {
    const int ndim = c.integer(kNdim);
    const auto center = c.array(kCenter), width = c.array(kWidth);
    // A mutable copy, because fulsum_ works on the generator in place; what it leaves there is
    // checked too.
    auto generator = c.array(kGenerator);
    std::vector<double> point(ndim);
    calls = 0;
    const double total = fulsum_(&ndim, center.data(), width.data(), point.data(), generator.data(),
                                 integrand(c.integer(kIntegrand)));
    EXPECT_TRUE(same_bits(total, c.scalar(kResult)))
        << std::hexfloat << total << ", expected " << c.scalar(kResult);
    EXPECT_EQ(calls, c.integer(kCalls));
    EXPECT_TRUE(arrays_match(generator, c.array(kGeneratorOut), true));
  });
  EXPECT_EQ(n, 35);
}

TEST_F(CubatureBits, RuleOverRegionsAndChoiceOfAxis) {
  const int rules = for_each(3, [](const Case& c) {
    const int ndim = c.integer(kNdim);
    const int rulelen = rule_length(ndim);
    std::vector<double> weights(4 * rulelen), generators(ndim * rulelen);
    // The rule tables come from bsinit_ itself, so a wrong table can fail here as well as in
    // RuleTablesForEveryDimension.
    bsinit_(&ndim, weights.data(), &rulelen, generators.data());
    const auto lower = c.array(kLower), upper = c.array(kUpper), width = c.array(kWidth);
    std::vector<double> center(ndim), point(ndim);
    double regerror = -1.0, regvalue = -1.0;
    calls = 0;
    basrul_(&ndim, lower.data(), upper.data(), width.data(), integrand(c.integer(kIntegrand)),
            weights.data(), &rulelen, generators.data(), center.data(), point.data(), &regerror,
            &regvalue);
    EXPECT_TRUE(same_bits(regvalue, c.scalar(kResult)))
        << std::hexfloat << regvalue << ", expected " << c.scalar(kResult);
    EXPECT_TRUE(same_bits(regerror, c.scalar(kRegerror)))
        << std::hexfloat << regerror << ", expected " << c.scalar(kRegerror);
    EXPECT_EQ(calls, c.integer(kCalls));
  });
  const int axes = for_each(4, [](const Case& c) {
    const int ndim = c.integer(kNdim);
    const auto lower = c.array(kLower), upper = c.array(kUpper), width = c.array(kWidth);
    std::vector<double> point(ndim), differences(ndim);
    // divaxis goes in with one value and comes out with the chosen axis, so the table keeps both
    // under separate keys.
    int divaxis = c.integer(kDivaxis), difcalls = -1;
    calls = 0;
    differ_(&ndim, lower.data(), upper.data(), width.data(), point.data(), differences.data(),
            integrand(c.integer(kIntegrand)), &divaxis, &difcalls);
    EXPECT_EQ(divaxis, c.integer(kDivaxisOut)) << "divaxis in " << c.integer(kDivaxis);
    EXPECT_EQ(difcalls, c.integer(kDifcalls));
    EXPECT_EQ(calls, c.integer(kCalls));
  });
  EXPECT_EQ(rules, 9);
  EXPECT_EQ(axes, 27);
}

TEST_F(CubatureBits, WholeRunsFreshAndContinued) {
  // Rows with the same chain number share one work array, which is how a continued run finds the
  // regions of the run before it. The rows of a chain therefore depend on their order.
  std::map<int, std::vector<double>> works;
  int statuses[3] = {};
  const int n = for_each(5, [&](const Case& c) {
    const int ndim = c.integer(kNdim);
    const int worklen = c.integer(kWorklen);
    auto& work = works[c.integer(kChain)];
    // Only the first row of a chain allocates, so later rows must state the same worklen for
    // work[worklen - 1] to be the last element.
    if (work.empty()) work.assign(worklen, 0.0);
    const std::vector<double> before = work;
    int mincalls = c.integer(kMincalls);
    const int maxcalls = c.integer(kMaxcalls);
    const double abstol = c.scalar(kAbstol), reltol = c.scalar(kReltol);
    double errest = -7.0, value = -7.0;
    int status = -1;
    calls = 0;
    adapt_(&ndim, &mincalls, &maxcalls, integrand(c.integer(kIntegrand)), &abstol, &reltol,
           &worklen, work.data(), &errest, &value, &status);
    // Fatal because status is the index into statuses on the next line; it returns from this
    // lambda, not from the test.
    ASSERT_EQ(status, c.integer(kStatus));
    ++statuses[status];
    EXPECT_EQ(mincalls, c.integer(kMincallsOut));
    EXPECT_EQ(calls, c.integer(kCalls));
    if (status == 2) {
      EXPECT_EQ(errest, -7.0);
      EXPECT_EQ(value, -7.0);
      EXPECT_TRUE(arrays_match(work, before, false)) << "a refused call wrote to work";
      return;
    }
    EXPECT_TRUE(same_bits(value, c.scalar(kValue)))
        << std::hexfloat << value << ", expected " << c.scalar(kValue);
    EXPECT_TRUE(same_bits(errest, c.scalar(kErrest)))
        << std::hexfloat << errest << ", expected " << c.scalar(kErrest);
    EXPECT_EQ(work[worklen - 1], c.scalar(kNregions));
    if (!c.has(kStore)) return;  // runs checked for their stopping pass only
    int mismatched = 0;
    // Each stored entry carries its position in work. Only the first five mismatches are printed
    // but all are counted, so one diverging run does not flood the output.
    for (const auto& [position, expected] : c.fields.at(kStore)) {
      const bool ok = same_generator(work[position], expected);
      if (!ok && ++mismatched <= 5)
        ADD_FAILURE() << std::hexfloat << "work[" << position << "] = " << work[position]
                      << ", expected " << expected;
    }
    EXPECT_EQ(mismatched, 0);
  });
  EXPECT_EQ(n, 36);
  // The lower bounds make sure that the table exercises both converged and budget-stopped runs.
  EXPECT_GE(statuses[0], 20);
  EXPECT_GE(statuses[1], 5);
  EXPECT_EQ(statuses[2], 2);
}

}  // namespace
