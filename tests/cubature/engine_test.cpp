// The adaptive engine: refusals that leave everything but mincalls alone, the store capacity
// and layout in the work array, the evaluation counts, the initial mesh, the store of one
// region, continuation, the budget stop, NaN estimates, checks of a stored store, and the
// same bits through the exported routine and the template.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cubature/adapt.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Wraps an integrand and counts its evaluations, so every returned count can be checked.
template <class F>
struct Counted {
  F f;
  long calls = 0;
  double operator()(const int* ndim, const double* x) {
    ++calls;
    return f(ndim, x);
  }
};
template <class F>
Counted<F> counted(F f) {
  return Counted<F>{f};
}

// A product of one-dimensional Gaussians centred at 0.3 with coefficients 1, 1.25, 1.5 and so on.
// The factors give a closed form through erf, and the unequal coefficients make the axes differ.
auto gaussian = [](const int* ndim, const double* x) {
  double s = 0.0;
  for (int i = 0; i < *ndim; ++i) s += (1.0 + 0.25 * i) * (x[i] - 0.3) * (x[i] - 0.3);
  return std::exp(-s);
};
auto constant = [](const int*, const double*) { return 2.5; };
double plain_constant(const int*, const double*) { return 2.5; }

struct Outcome {
  int status = -1, mincalls = 0;
  double errest = -1.0, value = -1.0;
};

// mincalls is both input and output of the engine: the minimum, or a negative value to continue,
// goes in and the number of evaluations comes out. The copy in r takes the answer. f is a
// reference, so a Counted keeps its count for the caller to read.
template <class F>
Outcome run(int ndim, int mincalls, int maxcalls, F& f, double abstol, double reltol,
            std::vector<double>& work) {
  Outcome r;
  r.mincalls = mincalls;
  tavolimbra::adapt(ndim, r.mincalls, maxcalls, f, abstol, reltol, static_cast<int>(work.size()),
                    work.data(), r.errest, r.value, r.status);
  return r;
}

// From two dimensions on, each region takes 3 + 3n reals and the rest of the array 13n + 24, which
// adds up to the minimum 16n + 27 for one region. For n = 2 and 8000 reals, (8000 - 50) / 9 gives
// 883.
int capacity(int ndim, int worklen) {
  return tavolimbra::cubature::region_capacity(ndim, tavolimbra::rule_length(ndim), worklen);
}

// Each case must be turned down before any evaluation or write to work. mincalls alone changes, to
// the size of one rule application or to 0 where no rule exists, so a call with a budget of 0
// serves to ask for the rule size.
TEST(Refusal, WritesOnlyTheRuleSizeIntoMincalls) {
  struct Case {
    int ndim, mincalls, maxcalls, worklen, answer;
  };
  // The answers 601 and 1483 match 1 + 2n(2n + 1). For n = 23171 that gives 2147627307, above
  // INT_MAX, so the expected answer is INT_MAX itself.
  const Case cases[] = {
      {2, 1, 0, 8000, 21},
      {4, 1, 0, 8000, 65},
      {11, 1, 0, 8000, 2335},
      {12, 1, 0, 8000, 601},
      {19, 1, 0, 8000, 1483},
      {1, 1, 0, 8000, 9},
      {2, 0, 20, 8000, 21},     // budget below one rule application
      {2, 500, 400, 8000, 21},  // mincalls above maxcalls
      {2, 0, 1000, 58, 21},     // one real short of the minimum 16n + 27
      {1, 0, 1000, 37, 9},      // minimum 38 in one dimension
      {0, 0, 1000, 8000, 0},
      {-4, 0, 1000, 8000, 0},                 // no rule below one dimension
      {23171, 0, INT_MAX, INT_MAX, INT_MAX},  // a rule application beyond 32 bits
  };
  for (const auto& c : cases) {
    // Capped at 9000 elements, so the row that states INT_MAX reals allocates no such array. The
    // refusal must therefore come before work is read or written.
    std::vector<double> work(std::min(c.worklen, 9000), 7.0);
    auto f = counted(constant);
    Outcome r;
    r.mincalls = c.mincalls;
    tavolimbra::adapt(c.ndim, r.mincalls, c.maxcalls, f, 1e-6, 0.0, c.worklen, work.data(),
                      r.errest, r.value, r.status);
    EXPECT_EQ(r.status, 2) << c.ndim << " " << c.worklen;
    EXPECT_EQ(r.mincalls, c.answer) << c.ndim;
    EXPECT_EQ(r.errest, -1.0);
    EXPECT_EQ(r.value, -1.0);
    EXPECT_EQ(f.calls, 0);
    EXPECT_EQ(work, std::vector<double>(work.size(), 7.0));
  }
}

TEST(Store, CapacityForTheDriversWorkLengthAndAtTheMinimum) {
  const int table[20] = {0,   1328, 883, 661, 528, 439, 376, 328, 291, 261,
                         237, 217,  200, 185, 173, 162, 152, 143, 135, 128};
  for (int n = 1; n <= 19; ++n) {
    EXPECT_EQ(capacity(n, 8000), table[n]) << n;
    const int minimum = static_cast<int>(tavolimbra::cubature::minimum_worklen(n));
    // One dimension falls 5 short of 16 + 27 = 43 because its rule has one generator fewer, which
    // saves four weights and one component.
    EXPECT_EQ(minimum, n == 1 ? 38 : 16 * n + 27);
    EXPECT_EQ(capacity(n, minimum), 1) << n;
  }
}

TEST(Store, FillsToCapacityAndKeepsTheLayoutInTheWorkArray) {
  for (int n : {1, 2, 3, 12}) {
    std::vector<double> work(8000);
    auto f = counted(gaussian);
    const int maxregions = capacity(n, 8000);
    const Outcome r = run(n, 0, 3 * maxregions * tavolimbra::rule_calls(n), f, 0.0, 0.0, work);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.mincalls, f.calls);
    EXPECT_EQ(work[7999], maxregions) << n;

    // The slices: errors, values, heap, corners, meshes, then the rule tables.
    const int m = maxregions, len = tavolimbra::rule_length(n);
    // For n = 2 and m = 883 the heap starts at 1766, the lower corners at 2649, the upper corners
    // at 4415, the meshes at 6181 and the rule tables at 7947.
    double errors = 0.0, values = 0.0, volume = 0.0;
    for (int k = 0; k < m; ++k) {
      errors += work[k];
      values += work[m + k];
      double v = 1.0;
      for (int i = 0; i < n; ++i) v *= work[3 * m + n * m + k * n + i] - work[3 * m + k * n + i];
      volume += v;
    }
    // Exact equality asks for totals formed by adding the stored entries in region order; a total
    // corrected at each split could differ in its last bits.
    EXPECT_EQ(values, r.value);
    EXPECT_EQ(errors, r.errest);
    EXPECT_NEAR(volume, 1.0, 1e-14);
    // The heap's head is the region with the largest error.
    const double head = work[2 * m];
    // Heap entries are region numbers counted from 1 and stored as doubles. The assertion stops
    // the test before a bad one is cast and used as an index.
    ASSERT_TRUE(head >= 1 && head <= m && head == std::trunc(head)) << head;
    for (int k = 0; k < m; ++k) EXPECT_LE(work[k], work[static_cast<int>(head) - 1]);
    std::vector<double> weights(4 * len), generators(n * len);
    bsinit_(&n, weights.data(), &len, generators.data());
    const double* tables = work.data() + 3 * m + 3 * n * m;
    EXPECT_EQ(std::memcmp(tables, weights.data(), weights.size() * sizeof(double)), 0) << n;
  }
}

TEST(Counts, ConstantIntegrandStopsAfterTheFirstPass) {
  for (int n : {1, 2, 3, 5, 11, 12, 19}) {
    std::vector<double> work(8000);
    auto f = counted(constant);
    const Outcome r = run(n, 0, 100000, f, 1e-10, 0.0, work);
    EXPECT_EQ(r.status, 0) << n;
    // The 4n + 1 evaluations serve the choice of axis and are spent even when no division follows;
    // one dimension has nothing to choose. Two dimensions cost 21 + 9 = 30.
    EXPECT_EQ(r.mincalls, tavolimbra::rule_calls(n) + (n == 1 ? 0 : 4 * n + 1)) << n;
    EXPECT_EQ(r.mincalls, f.calls);
    EXPECT_NEAR(r.value, 2.5, 1e-13);
    EXPECT_LT(r.errest, 1e-13);
  }
}

TEST(Counts, MincallsSizesTheInitialMesh) {
  // Two dimensions, no differences: the axes rotate. With mincalls 100, axis 1 gets mesh 2
  // (9 + 42 <= 100) and axis 2 would cost 27 + 84 > 100; the two pieces become regions
  // (27 + 42 = 69 calls) and one more step (9 + 42) reaches mincalls. At 51 the mesh is just
  // affordable; at 50 it is not, and the single region is divided once in the main loop.
  struct Case {
    int mincalls, calls, regions;
  };
  // With 50, the first pass costs 9 + 21 = 30, and one division adds 9 + 42 = 51 for a total of
  // 81. With 51, the mesh of two costs 27 + 42 = 69, which is already enough.
  for (const Case c : {Case{100, 120, 3}, Case{51, 69, 2}, Case{50, 81, 2}}) {
    std::vector<double> work(8000);
    auto f = counted(constant);
    // An absolute tolerance of 1 is met from the start, so mincalls alone keeps the run going.
    const Outcome r = run(2, c.mincalls, 1000, f, 1.0, 0.0, work);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.mincalls, c.calls) << c.mincalls;
    EXPECT_EQ(f.calls, c.calls);
    EXPECT_EQ(work[7999], c.regions) << c.mincalls;
  }
}

TEST(Counts, BudgetStopsWithStatusOneWithinTwoDifferencePasses) {
  for (int n : {1, 2, 4, 7}) {
    const int rulecalls = tavolimbra::rule_calls(n);
    const int differ = n == 1 ? 0 : 4 * n + 1;
    for (int maxcalls : {rulecalls, 5 * rulecalls + 3, 40 * rulecalls}) {
      std::vector<double> work(8000);
      auto f = counted(gaussian);
      const Outcome r = run(n, 0, maxcalls, f, 0.0, 0.0, work);
      EXPECT_EQ(r.status, 1) << n << " " << maxcalls;
      EXPECT_EQ(r.mincalls, f.calls);
      // Differences are taken before a step is refused for lack of budget, so the count may pass
      // maxcalls by up to two difference passes. The lower bound says that the run does not stop
      // while a whole step, two rule applications and its differences, would still fit.
      EXPECT_LE(r.mincalls, maxcalls + 2 * differ);
      EXPECT_GT(r.mincalls + 2 * rulecalls, maxcalls - 2 * differ);
      if (maxcalls == rulecalls) {  // the initial phase, then the refused step's differences
        // For n = 2 this is 21 + 18 = 39 evaluations against a budget of 21.
        EXPECT_EQ(r.mincalls, rulecalls + 2 * differ);
      }
    }
  }
}

TEST(Counts, PolynomialsUpToDegreeFiveStopAtOnceADegreeSixOneIsRefined) {
  for (int n : {2, 6}) {
    std::vector<double> work(8000);
    // The highest term has degree 3 + 2 = 5, and the integral is 1/4 * 1/3 + 3/2 for both values
    // of n.
    auto quintic = counted([](const int* nd, const double* x) {
      return x[0] * x[0] * x[0] * x[*nd - 1] * x[*nd - 1] + 3 * x[1];
    });
    const Outcome first = run(n, 0, 1000000, quintic, 1e-13, 0.0, work);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.mincalls, tavolimbra::rule_calls(n) + 4 * n + 1);
    EXPECT_NEAR(first.value, 1.0 / 12 + 1.5, 1e-14);

    auto sextic = counted([](const int*, const double* x) { return std::pow(x[0], 6); });
    const Outcome later = run(n, 0, 1000000, sextic, 1e-10, 0.0, work);
    EXPECT_EQ(later.status, 0);
    EXPECT_GT(later.mincalls, first.mincalls);
    EXPECT_NEAR(later.value, 1.0 / 7, 1e-13);
  }
}

TEST(Store, OneRegionRefinesInPlace) {
  for (int n : {1, 2, 3}) {
    const int worklen = static_cast<int>(tavolimbra::cubature::minimum_worklen(n));
    std::vector<double> work(worklen);
    auto f = counted(gaussian);
    const Outcome r = run(n, 0, 200 * tavolimbra::rule_calls(n), f, 0.0, 1e-7, work);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.mincalls, f.calls);
    EXPECT_EQ(work[worklen - 1], 1.0);
    // Region 1 still spans the cube, on a mesh refined along the chosen axes.
    double pieces = 1.0;
    // With a store of one region the slices shrink to one error, one value and one heap entry,
    // which puts the lower corner at 3, the upper at 3 + n and the mesh at 3 + 2n.
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(work[3 + i], 0.0);
      EXPECT_EQ(work[3 + n + i], 1.0);
      pieces *= work[3 + 2 * n + i];
    }
    EXPECT_GE(pieces, 3.0) << n;
    // Each factor integrates exp(-a^2 (x - 0.3)^2) over [0, 1], where x - 0.3 runs from -0.3 to
    // 0.7; hence the two erf terms, with a^2 the coefficient in gaussian.
    double exact = 1.0;
    for (int i = 0; i < n; ++i) {
      const double a = std::sqrt(1.0 + 0.25 * i);
      exact *= std::sqrt(M_PI) / (2 * a) * (std::erf(a * 0.7) + std::erf(a * 0.3));
    }
    EXPECT_NEAR(r.value, exact, 1e-6 * exact) << n;
  }
}

TEST(Store, SplittingAKeptInitialMeshKeepsWholePiecesThatCoverTheCube) {
  // A store of three regions and mincalls large enough for a mesh of more pieces than that:
  // the cube is one region carrying the mesh, and its splits must still tile the cube.
  const int n = 2;
  // 59 reals hold one region and each further one takes 3 + 3 * 2 = 9, so 77 make room for three.
  const int worklen = static_cast<int>(tavolimbra::cubature::minimum_worklen(n)) + 2 * 9;
  ASSERT_EQ(capacity(n, worklen), 3);
  std::vector<double> work(worklen);
  auto poly = counted([](const int*, const double* x) {
    return x[0] * x[0] * x[1] * x[1] * x[1] + std::exp(x[0]);
  });
  const Outcome r = run(n, 400, 5000, poly, 0.0, 0.0, work);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.mincalls, poly.calls);
  EXPECT_EQ(work[worklen - 1], 3.0);
  const int m = 3;
  double volume = 0.0;
  bool refined = false;
  for (int k = 0; k < m; ++k) {
    double v = 1.0;
    for (int i = 0; i < n; ++i) {
      const double lo = work[3 * m + k * n + i], up = work[3 * m + n * m + k * n + i];
      const double mesh = work[3 * m + 2 * n * m + k * n + i];
      EXPECT_EQ(mesh, std::trunc(mesh));
      refined |= mesh > 1.0;
      v *= up - lo;
    }
    volume += v;
  }
  EXPECT_TRUE(refined);
  EXPECT_NEAR(volume, 1.0, 1e-15);
  // The polynomial term gives 1/3 * 1/4 = 1/12 and the exponential gives e - 1.
  EXPECT_NEAR(r.value, 1.0 / 12 + (std::exp(1.0) - 1), 1e-12);
}

TEST(Continuation, ResumesToTheSameStoreAsAnUninterruptedRun) {
  const int n = 3;
  std::vector<double> whole(8000), pieces(8000);
  auto f = counted(gaussian);
  const Outcome once = run(n, 0, 1000000, f, 0.0, 1e-9, whole);
  ASSERT_EQ(once.status, 0);

  auto g = counted(gaussian);
  // The first call starts afresh; those in the loop pass mincalls -1, which resumes from the store
  // in pieces. Each returns only its own evaluations, so they are summed.
  Outcome r = run(n, 0, 1000, g, 0.0, 1e-9, pieces);
  long total = r.mincalls;
  int calls = 1;
  while (r.status == 1 && calls < 1000) {
    EXPECT_EQ(pieces[7999], std::trunc(pieces[7999]));
    r = run(n, -1, 777, g, 0.0, 1e-9, pieces);
    total += r.mincalls;
    ++calls;
  }
  EXPECT_EQ(r.status, 0);
  EXPECT_GT(calls, 10);
  // The sum is compared with g's count, not with once.mincalls: a call that stops has already paid
  // for the differences of the step it did not take, and the next call pays for them again.
  EXPECT_EQ(total, g.calls);
  EXPECT_EQ(r.value, once.value);
  EXPECT_EQ(r.errest, once.errest);
  const int m = capacity(n, 8000);
  // Covers errors, values, heap, corners and meshes, 3 + 3n reals for each of m regions. Equal
  // heaps matter as much as equal values, since the head is the region with the largest error.
  EXPECT_EQ(std::memcmp(whole.data(), pieces.data(), (3 + 3 * n) * m * sizeof(double)), 0);
  EXPECT_EQ(whole[7999], pieces[7999]);
}

TEST(Continuation, StopsAtOnceWhenTheNextStepDoesNotFitAndEvaluatesNothingWhenDone) {
  for (int n : {1, 4}) {
    std::vector<double> work(8000);
    auto f = counted(gaussian);
    const int rulecalls = tavolimbra::rule_calls(n);
    const Outcome first = run(n, 0, 10 * rulecalls, f, 0.0, 1e-12, work);
    ASSERT_EQ(first.status, 1);
    f.calls = 0;
    // One rule application is allowed but a division needs two, so the call spends its
    // differences, 17 evaluations for n = 4, and stops with the stored totals.
    const Outcome next = run(n, -1, rulecalls, f, 0.0, 1e-12, work);
    EXPECT_EQ(next.status, 1);
    EXPECT_EQ(next.mincalls, n == 1 ? 0 : 4 * n + 1);
    EXPECT_EQ(f.calls, next.mincalls);
    EXPECT_EQ(next.value, first.value);
    EXPECT_EQ(next.errest, first.errest);

    f.calls = 0;
    const Outcome met = run(n, -1, rulecalls, f, 1.0, 0.0, work);
    EXPECT_EQ(met.status, 0);
    EXPECT_EQ(met.mincalls, 0);
    EXPECT_EQ(f.calls, 0);
  }
}

TEST(Continuation, AnEmptyStoreHasNothingToDivide) {
  // Zeros mean a region count of 0 in the last element, so a continuation finds totals of 0, and
  // an error of 0 meets a target of 0.
  std::vector<double> work(8000, 0.0);
  auto f = counted(gaussian);
  const Outcome met = run(2, -1, 100, f, 0.0, 0.0, work);
  EXPECT_EQ(met.status, 0);
  EXPECT_EQ(met.value, 0.0);
  EXPECT_EQ(met.errest, 0.0);
  // A target below zero: reltol * 0 is NaN for an infinite reltol, and the target abstol.
  const Outcome missed = run(2, -1, 100, f, -1.0, INFINITY, work);
  EXPECT_EQ(missed.status, 1);
  EXPECT_EQ(missed.mincalls, 0);
  EXPECT_EQ(f.calls, 0);
}

TEST(Continuation, RefusesAStoreThatNoCallCanHaveLeft) {
  const int n = 2, m = capacity(n, 8000);
  std::vector<double> valid(8000);
  auto f = counted(gaussian);
  run(n, 0, 2000, f, 0.0, 0.0, valid);
  const int count = static_cast<int>(valid[7999]);
  // The cases write to the first three heap entries and to the meshes of the first two regions, so
  // those regions must exist for the spoiled entries to belong to the store.
  ASSERT_GT(count, 3);
  const int heap = 2 * m, lowers = 3 * m, uppers = 3 * m + n * m, meshes = 3 * m + 2 * n * m;
  struct Corruption {
    int position;
    double value;
  };
  // Spoiled in turn are the region count, heap entries that name no stored region, meshes that are
  // not positive whole numbers, and corners that are NaN or outside the unit cube. The count may
  // go up to m, and heap numbers run from 1 to count.
  const Corruption cases[] = {
      {7999, nan},        {7999, -1.0},      {7999, m + 1.0},
      {7999, 1e300},      {heap, 0.0},       {heap + 1, count + 1.0},
      {heap + 2, 1.5},    {heap, nan},       {meshes, 0.0},
      {meshes + 1, -1.0}, {meshes + 2, 1.5}, {meshes + 3, nan},
      {meshes, 1e12},  // more evaluations than any budget
      {lowers + 1, nan},  {uppers, -0.5},    {uppers + 2, 2.0},
      {lowers, -0.25},
  };
  for (const auto& c : cases) {
    std::vector<double> work = valid;
    work[c.position] = c.value;
    const std::vector<double> before = work;
    Outcome r;
    r.mincalls = -1;
    f.calls = 0;
    tavolimbra::adapt(n, r.mincalls, 100000, f, 0.0, 0.0, 8000, work.data(), r.errest, r.value,
                      r.status);
    EXPECT_EQ(r.status, 2) << c.position << " = " << c.value;
    EXPECT_EQ(r.mincalls, 21);
    EXPECT_EQ(r.value, -1.0);
    EXPECT_EQ(f.calls, 0);
    // Compares bytes, since a vector holding NaN is not equal to its own copy.
    EXPECT_EQ(std::memcmp(work.data(), before.data(), 8000 * sizeof(double)), 0);
  }
}

TEST(Continuation, ARegionFinerThanTheArithmeticStillEndsEachPass) {
  // One region two units in the last place wide, on a mesh of 8 along its only axis: its
  // pieces cannot be stepped through by additions, and every pass must still end.
  const int n = 1;
  const int worklen = static_cast<int>(tavolimbra::cubature::minimum_worklen(n));
  std::vector<double> work(worklen, 0.0);
  // Neighbouring doubles here are 2^-53 apart, so the region is 2^-52 wide and one of its 8 pieces
  // 2^-55. Adding that to 0.75 rounds back to 0.75, and a loop waiting for the sum to reach the
  // upper corner would not end.
  const double lo = 0.75, up = std::nextafter(std::nextafter(lo, 1.0), 1.0);
  work[0] = 1.0;  // error
  work[2] = 1.0;  // heap: region 1
  work[3] = lo;
  work[4] = up;
  work[5] = 8.0;
  work[worklen - 1] = 1.0;
  auto f = counted([](const int*, const double* x) { return 1.0 + x[0]; });
  const Outcome r = run(n, -1, 5000, f, 0.0, 0.0, work);
  EXPECT_EQ(r.status, 1);
  EXPECT_LE(f.calls, 5000);
  EXPECT_GT(work[5], 20.0);  // many passes, each refining the mesh once more
}

TEST(NaN, ANaNEstimateNeverMeetsTheTarget) {
  // NaN on half the cube stays in the total: the budget ends the call with status 1, for any
  // tolerance.
  for (double abstol : {0.0, 1.0, 1e300}) {
    std::vector<double> work(8000);
    auto f = counted([](const int*, const double* x) { return x[0] < 0.5 ? 1.0 : nan; });
    // An ordered comparison with NaN is false, so the engine's check has to take false as not met,
    // even with abstol 1e300.
    const Outcome r = run(3, 0, 5000, f, abstol, 0.0, work);
    EXPECT_EQ(r.status, 1) << abstol;
    EXPECT_TRUE(std::isnan(r.errest) && std::isnan(r.value));
    EXPECT_EQ(r.mincalls, f.calls);
    EXPECT_GT(r.mincalls, 5000 - 2 * tavolimbra::rule_calls(3));
  }
  // NaN at the centre of the cube only: dividing the cube moves every rule point off it, and
  // the call ends with status 0 on the true value.
  std::vector<double> work(8000);
  auto g = counted(
      [](const int*, const double* x) { return x[0] == 0.5 && x[1] == 0.5 ? nan : x[0] * x[1]; });
  // Recovery needs totals formed anew from the stored regions: a running total that is NaN stays
  // NaN whatever is subtracted from it.
  const Outcome healed = run(2, 0, 5000, g, 1e-12, 0.0, work);
  EXPECT_EQ(healed.status, 0);
  EXPECT_NEAR(healed.value, 0.25, 1e-14);
  EXPECT_GT(healed.mincalls, tavolimbra::rule_calls(2) + 9);
}

TEST(NaN, TheExportedRoutineRefusesNaNTolerances) {
  // Budget and work length are ample for two dimensions, so the NaN tolerance is the one reason
  // left to refuse.
  const int n = 2, maxcalls = 1000, worklen = 500;
  for (const auto& [abstol, reltol] : {std::pair{nan, 0.0}, {0.0, nan}, {nan, nan}}) {
    std::vector<double> work(worklen, 7.0);
    int mincalls = 0, status = -1;
    double errest = -1, value = -1;
    adapt_(&n, &mincalls, &maxcalls, plain_constant, &abstol, &reltol, &worklen, work.data(),
           &errest, &value, &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(mincalls, 21);
    EXPECT_TRUE(value == -1.0 && errest == -1.0);
    EXPECT_EQ(work, std::vector<double>(worklen, 7.0));
  }
}

TEST(NaN, TheTemplateRefusesNaNTolerancesAsWell) {
  for (const auto& [abstol, reltol] : {std::pair{nan, 1e-6}, {1e-7, nan}}) {
    std::vector<double> work(8000, 7.0);
    auto f = counted(gaussian);
    Outcome r;
    tavolimbra::adapt(2, r.mincalls, 100000, f, abstol, reltol, 8000, work.data(), r.errest,
                      r.value, r.status);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.mincalls, 21);
    EXPECT_TRUE(r.value == -1.0 && r.errest == -1.0);
    EXPECT_EQ(f.calls, 0);
    EXPECT_EQ(work, std::vector<double>(8000, 7.0));
  }
}

// Calls the same lambda, so adapt_ and the template run the same integrand and a differing bit
// points to the engine.
double plain_gaussian(const int* ndim, const double* x) { return gaussian(ndim, x); }

TEST(Paths, ExportedRoutineAndTemplateGiveTheSameBits) {
  for (int n : {1, 2, 5, 12}) {
    for (int mincalls : {0, 3000}) {
      std::vector<double> a(8000, 0.0), b(8000, 0.0);
      int ma = mincalls, mb = mincalls, sa = -1, sb = -1;
      double ea = 0, eb = 0, va = 0, vb = 0;
      const int maxcalls = 60000, worklen = 8000;
      const double abstol = 0.0, reltol = 1e-9;
      adapt_(&n, &ma, &maxcalls, plain_gaussian, &abstol, &reltol, &worklen, a.data(), &ea, &va,
             &sa);
      auto lambda = gaussian;
      tavolimbra::adapt(n, mb, maxcalls, lambda, abstol, reltol, worklen, b.data(), eb, vb, sb);
      EXPECT_EQ(ma, mb);
      EXPECT_EQ(sa, sb);
      EXPECT_EQ(std::memcmp(&ea, &eb, sizeof ea), 0);
      EXPECT_EQ(std::memcmp(&va, &vb, sizeof va), 0);
      // The whole array is compared, not just the regions, which works because both start from
      // zeros.
      EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << n;
      // A continuation of each store keeps them equal.
      ma = mb = -1;
      adapt_(&n, &ma, &maxcalls, plain_gaussian, &abstol, &reltol, &worklen, a.data(), &ea, &va,
             &sa);
      tavolimbra::adapt(n, mb, maxcalls, lambda, abstol, reltol, worklen, b.data(), eb, vb, sb);
      EXPECT_EQ(ma, mb);
      EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << n;
    }
  }
}

TEST(Paths, TheIntegrandReceivesTheCallersOwnDimensionVariable) {
  const int n = 3;
  const int* seen = nullptr;
  bool same = true;
  auto f = [&](const int* ndim, const double*) {
    // Only the address counts: an equal value in a copy would fail.
    if (seen && ndim != seen) same = false;
    seen = ndim;
    return 1.0;
  };
  std::vector<double> work(8000);
  int mincalls = 0, status;
  double errest, value;
  tavolimbra::adapt(n, mincalls, 10000, f, 1e-3, 0.0, 8000, work.data(), errest, value, status);
  EXPECT_EQ(seen, &n);
  EXPECT_TRUE(same);
}

TEST(Adbase, DirectCallsWithSizesThatDoNotFitAreRefused) {
  const int n = 2;
  std::vector<double> store(200, 7.0);
  // For two dimensions, four regions and six generators the slices end at 82: 36 reals of regions,
  // 24 weights, 12 components and five arrays of 2.
  double* s = store.data();
  struct Case {
    int ndim, maxregions, rulecalls, rulelen, nregions, mincalls;
  };
  // Each row breaks one size: no dimension, no room, a rule size other than 21, a length other
  // than 6, and for continuations a region count of 5 in a store of 4 or one below zero.
  const Case cases[] = {
      {0, 4, 21, 6, 0, 0}, {2, 0, 21, 6, 0, 0},  {2, 4, 20, 6, 0, 0},
      {2, 4, 21, 5, 0, 0}, {2, 4, 21, 6, 5, -1}, {2, 4, 21, 6, -1, -1},
  };
  for (const auto& c : cases) {
    int mincalls = c.mincalls, nregions = c.nregions, status = -1;
    const int maxcalls = 1000;
    const double abstol = 1e-6, reltol = 0.0;
    double errest = -1, value = -1;
    adbase_(&c.ndim, &mincalls, &maxcalls, plain_gaussian, &abstol, &reltol, &errest, &value,
            &nregions, &c.maxregions, &c.rulecalls, &c.rulelen, s, s + 4, s + 8, s + 12, s + 20,
            s + 28, s + 36, s + 60, s + 72, s + 74, s + 76, s + 78, s + 80, &status);
    EXPECT_EQ(status, 2) << c.ndim << " " << c.maxregions << " " << c.rulecalls;
    EXPECT_EQ(mincalls, c.ndim < 1 ? 0 : 21);
    EXPECT_EQ(store, std::vector<double>(200, 7.0));
  }
  // The same slices with consistent sizes integrate.
  int mincalls = 0, nregions = 0, status = -1;
  const int maxcalls = 1000, maxregions = 4, rulecalls = 21, rulelen = 6;
  const double abstol = 1e-3, reltol = 0.0;
  double errest, value;
  adbase_(&n, &mincalls, &maxcalls, plain_gaussian, &abstol, &reltol, &errest, &value, &nregions,
          &maxregions, &rulecalls, &rulelen, s, s + 4, s + 8, s + 12, s + 20, s + 28, s + 36,
          s + 60, s + 72, s + 74, s + 76, s + 78, s + 80, &status);
  // Whether 1000 evaluations reach the tolerance is left open; only a refusal fails.
  EXPECT_NE(status, 2);
  EXPECT_GE(nregions, 1);
  EXPECT_LE(nregions, 4);
}

TEST(NullIntegrand, EveryEntryRefusesOrReturnsWithoutCalling) {
  const int n = 2, maxcalls = 1000, worklen = 500;
  const double abstol = 1e-3, reltol = 0.0;
  std::vector<double> work(worklen, 7.0);
  int mincalls = 0, status = -1;
  double errest = -1, value = -1;
  adapt_(&n, &mincalls, &maxcalls, nullptr, &abstol, &reltol, &worklen, work.data(), &errest,
         &value, &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(mincalls, 21);
  EXPECT_EQ(errest, -1);
  EXPECT_EQ(work, std::vector<double>(worklen, 7.0));

  const double lower[2] = {0, 0}, upper[2] = {1, 1}, width[2] = {0.5, 0.5};
  double center[2], point[2], generator[2] = {0.5, 0.0}, differences[2];
  // fulsum_ returns its sum and has no status argument, so NaN is how it reports a null integrand.
  EXPECT_TRUE(std::isnan(fulsum_(&n, lower, width, point, generator, nullptr)));
  const int rulelen = 6;
  double weights[24], generators[12];
  bsinit_(&n, weights, &rulelen, generators);
  // Both start at 0, so the NaN found below must have been written by basrul_.
  double regerror = 0, regvalue = 0;
  basrul_(&n, lower, upper, width, nullptr, weights, &rulelen, generators, center, point, &regerror,
          &regvalue);
  EXPECT_TRUE(std::isnan(regerror) && std::isnan(regvalue));
  int divaxis = 0, difcalls = -1;
  differ_(&n, lower, upper, width, point, differences, nullptr, &divaxis, &difcalls);
  EXPECT_EQ(difcalls, 0);
}

}  // namespace
