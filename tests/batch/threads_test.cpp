// The exported routines called from eight threads at once, as a host with threads calls the
// shared library: every thread runs the same table of calls, each starting at a different
// row so that different routines overlap, and every result equals, bit for bit, what the
// table gives on one thread. The stateful pairs (mvnnit_ then mvnfnc_, mvtnit_ then fncmvt_,
// the t quantile's density cache) keep their meaning per thread.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "batch/battery.hpp"
#include "support/shared_library.hpp"

namespace {

using tavolimbra::Family;
using tavolimbra::RectangleProblem;
using tavolimbra::testing::battery;
using tavolimbra::testing::BatteryProblem;

// One row of the table: a sequence of calls whose results (as raw bits) make its record.
struct Row {
  std::string name;
  // The closure may hold pointers into the problems that `table` was given, so a row must not
  // outlive them. It is run by several threads at once and keeps its working storage in locals.
  std::function<std::vector<double>()> run;
};

// Integrand for the engine row, taking its arguments by pointer as `adapt` passes them. It touches
// no shared state, and its value stays in (0, 1]: at x = (0.25, 0.25, 0.25) s is 0 and the result
// is 1.
double smooth(const int* ndim, const double* x) {
  double s = 0.0;
  for (int i = 0; i < *ndim; ++i) s += (x[i] - 0.25) * (x[i] - 0.5);
  return 1.0 / (1.0 + s * s);
}

// Builds two rows for a problem with n from 3 to 20, one for other sizes, then three rows that
// need no problem. With the 20 battery problems that makes 20 + 14 + 3 = 37 rows.
std::vector<Row> table(const std::vector<BatteryProblem>& problems) {
  // Being static, these pointers can be used inside the lambdas without a capture, and they stay
  // valid after `table` returns.
  static auto* sadmvn = TAVOLIMBRA_EXPORTED(sadmvn_);
  static auto* sadmvt = TAVOLIMBRA_EXPORTED(sadmvt_);
  static auto* mvnnit = TAVOLIMBRA_EXPORTED(mvnnit_);
  static auto* mvnfnc = TAVOLIMBRA_EXPORTED(mvnfnc_);
  static auto* mvtnit = TAVOLIMBRA_EXPORTED(mvtnit_);
  static auto* fncmvt = TAVOLIMBRA_EXPORTED(fncmvt_);
  static auto* adapt = TAVOLIMBRA_EXPORTED(adapt_);
  static auto* bvn = TAVOLIMBRA_EXPORTED(bvn_);
  static auto* mvbvt = TAVOLIMBRA_EXPORTED(mvbvt_);
  static auto* stdinv = TAVOLIMBRA_EXPORTED(stdinv_);
  static auto* stdjac = TAVOLIMBRA_EXPORTED(stdjac_);

  std::vector<Row> rows;
  for (const BatteryProblem& b : problems) {
    // The view copies the scalars but only points at the limit, kind and correlation arrays, which
    // stay owned by `problems`.
    const RectangleProblem v = b.view();
    rows.push_back({"driver " + b.name, [v] {
                      double errest = 0.0, value = 0.0;
                      int status = -1;
                      if (v.family == Family::normal)
                        sadmvn(&v.n, v.lower, v.upper, v.kinds, v.corr, &v.maxcalls, &v.abstol,
                               &v.reltol, &errest, &value, &status);
                      else
                        sadmvt(&v.n, &v.nu, v.lower, v.upper, v.kinds, v.corr, &v.maxcalls,
                               &v.abstol, &v.reltol, &errest, &value, &status);
                      // The status is widened to double so that the whole record can be compared
                      // as one array of bits.
                      return std::vector<double>{value, errest, static_cast<double>(status)};
                    }});
    if (v.n < 3 || v.n > 20) continue;
    // The integrand pair of this thread: prepare, then evaluate at a few points.
    rows.push_back({"integrand pair " + b.name, [v] {
                      int ninf = 0;
                      double plow = 0.0, phigh = 0.0;
                      // Both families run on every problem here, whatever its own family, so a
                      // normal problem with nu 0 borrows 3 degrees of freedom for the t half.
                      const int nu = v.nu > 0 ? v.nu : 3;
                      std::vector<double> out;
                      for (int family = 0; family < 2; ++family) {
                        if (family == 0)
                          mvnnit(&v.n, v.corr, v.lower, v.upper, v.kinds, &ninf, &plow, &phigh);
                        else
                          mvtnit(&v.n, &nu, v.corr, v.lower, v.upper, v.kinds, &ninf, &plow,
                                 &phigh);
                        // The preparation's outputs are recorded even when no evaluation follows.
                        out.insert(out.end(), {plow, phigh, static_cast<double>(ninf)});
                        // For n = 3 and ninf = 2 this gives 0: there is no coordinate left to
                        // integrate over, so the evaluations are skipped.
                        const int ndim = v.n - ninf - 1;
                        if (ndim < 1) continue;
                        std::vector<double> point(ndim);
                        // Sixteen points at cell midpoints, strictly inside the unit cube: k = 1,
                        // i = 2 gives (13 + 0.5) / 16 = 0.84375. As 7 and 16 share no factor, each
                        // coordinate visits all sixteen cells.
                        for (int k = 0; k < 16; ++k) {
                          for (int i = 0; i < ndim; ++i)
                            point[i] = ((k * 7 + i * 3) % 16 + 0.5) / 16;
                          // Only the dimension and the point are passed; limits and correlations
                          // come from the preparation above, so both calls must stay in one row on
                          // one thread.
                          out.push_back(family == 0 ? mvnfnc(&ndim, point.data())
                                                    : fncmvt(&ndim, point.data()));
                        }
                      }
                      return out;
                    }});
  }
  rows.push_back({"engine", [] {
                    const int ndim = 3, maxcalls = 4000, worklen = 3000;
                    const double abstol = 1e-9, reltol = 0.0;
                    // Local to the run, so threads overlapping on this row never share a work
                    // array.
                    std::vector<double> work(worklen);
                    double errest = 0.0, value = 0.0;
                    int mincalls = 0, status = -1;
                    adapt(&ndim, &mincalls, &maxcalls, smooth, &abstol, &reltol, &worklen,
                          work.data(), &errest, &value, &status);
                    std::vector<double> out{value, errest, static_cast<double>(status)};
                    // The second call gets a negative mincalls and the work array as the first
                    // call left it, so the record depends on that carried-over content too.
                    mincalls = -1;
                    adapt(&ndim, &mincalls, &maxcalls, smooth, &abstol, &reltol, &worklen,
                          work.data(), &errest, &value, &status);
                    out.insert(out.end(), {value, errest, static_cast<double>(status)});
                    return out;
                  }});
  rows.push_back({"bivariate", [] {
                    std::vector<double> out;
                    const double lower[2] = {-1.0, -0.5}, upper[2] = {1.0, 2.0};
                    // Code runs through all nine pairs of kinds 0 to 2; code 5, for example, gives
                    // {1, 2}.
                    for (int code = 0; code < 9; ++code) {
                      const int kinds[2] = {code / 3, code % 3};
                      for (const double rho : {-0.9, 0.0, 0.5, 0.99}) {
                        out.push_back(bvn(lower, upper, kinds, &rho));
                        for (const int nu : {1, 4, 30})
                          out.push_back(mvbvt(&nu, lower, upper, kinds, &rho));
                      }
                    }
                    return out;
                  }});
  rows.push_back({"t quantile and its density cache", [] {
                    std::vector<double> out;
                    // Thirteen values of nu (3, 6, ..., 39) by four probabilities, with `stdjac`
                    // right after `stdinv` on the same arguments: 104 results.
                    for (int nu = 3; nu < 40; nu += 3)
                      for (const double p : {0.01, 0.3, 0.75, 0.999}) {
                        out.push_back(stdinv(&nu, &p));
                        out.push_back(stdjac(&nu, &p));
                      }
                    return out;
                  }});
  return rows;
}

// Sizes are compared first, so memcmp never reads past the shorter record. Unlike ==, this tells
// 0.0 from -0.0 and accepts identical NaNs.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(Threads, EightThreadsCallingEveryStatefulRoutineGetTheSingleThreadedBits) {
  // Must outlive `rows`, whose closures point into these vectors.
  const std::vector<BatteryProblem> problems = battery();
  const std::vector<Row> rows = table(problems);
  // Filled before any thread starts and only read afterwards, so it needs no lock.
  std::vector<std::vector<double>> expected;
  for (const Row& row : rows) expected.push_back(row.run());

  constexpr int threads = 8;
  constexpr int rounds = 2;
  // mismatches[t] lists the rows thread t got wrong; written by thread t only.
  std::vector<std::vector<std::string>> mismatches(threads);
  // Releases the threads together once all eight have arrived; its count must match the number of
  // threads started, or they would wait forever.
  std::barrier start(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      const std::size_t count = rows.size();
      for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < count; ++k) {
          // Multiplying before dividing spreads the starts over the table: with 37 rows, thread 3
          // starts at 111 / 8 = 13. The modulo wraps round, so each round still covers every row
          // once.
          const std::size_t i = (k + static_cast<std::size_t>(t) * count / threads) % count;
          if (!same_bits(rows[i].run(), expected[i])) mismatches[t].push_back(rows[i].name);
        }
    });
  }
  // All threads must have finished before their mismatch lists are read below.
  for (auto& thread : pool) thread.join();
  for (int t = 0; t < threads; ++t) {
    // A row that differs in both rounds is listed twice, so the size counts failed runs rather
    // than distinct rows.
    EXPECT_TRUE(mismatches[t].empty())
        << "thread " << t << ": " << mismatches[t].size() << " rows differ, first "
        << (mismatches[t].empty() ? "" : mismatches[t].front());
  }
}

}  // namespace
