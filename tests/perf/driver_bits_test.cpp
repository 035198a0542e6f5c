// The drivers' results are held to the bit: the exported routines against bit patterns
// recorded before the hot paths were optimised (recorded_driver_bits.hpp, written by
// record_driver_bits), and the benchmarks' counting driver (the same template with a
// counting wrapper around the integrand) against the exported routines.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <memory>

#include "cubature/adapt.hpp"
#include "cubature/region_store.hpp"
#include "multivariate/driver.hpp"
#include "multivariate/normal_probability.hpp"
#include "multivariate/t_probability.hpp"
#include "perf/driver_cases.hpp"
#include "perf/recorded_driver_bits.hpp"
#include "support/shared_library.hpp"

namespace {

using tavolimbra::Estimate;
using tavolimbra::Family;
using tavolimbra::RectangleProblem;
using tavolimbra::testing::BatteryProblem;
using tavolimbra::testing::driver_cases;
using tavolimbra::testing::exported_estimate;
using tavolimbra::testing::same_bits;

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

TEST(DriverBits, ExportedRoutinesGiveTheRecordedBits) {
  const auto cases = driver_cases();
  constexpr auto& recorded = tavolimbra::testing::recorded_driver_bits;
  ASSERT_EQ(cases.size(), std::size(recorded)) << "regenerate recorded_driver_bits.hpp";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(cases[i].name, recorded[i].name);
    const Estimate e = exported_estimate(cases[i].view());
    EXPECT_TRUE(bits(e.value) == recorded[i].value && bits(e.errest) == recorded[i].errest &&
                e.status == recorded[i].status)
        << cases[i].name << ": value " << std::hexfloat << e.value << " errest " << e.errest
        << " status " << e.status << ", recorded value bits 0x" << std::hex << recorded[i].value
        << " errest bits 0x" << recorded[i].errest << std::dec << " status " << recorded[i].status;
  }
}

// The run of the exported routine, through the driver template with the integrand wrapped
// to count its evaluations; `regions` gets the largest region count the engine had saved in
// the work array (after a pass) while the integrand ran.
Estimate counted(const BatteryProblem& p, long& evaluations, int& regions) {
  using namespace tavolimbra;
  const RectangleProblem v = p.view();
  Estimate e;
  auto count = [&](const double* work) {
    return [&evaluations, &regions, work](auto&& integrand) {
      return [&integrand, &evaluations, &regions, work](const int* ndim, const double* x) {
        ++evaluations;
        const int saved = static_cast<int>(work[driver_worklen - 1]);
        if (saved > regions) regions = saved;
        return integrand(ndim, x);
      };
    };
  };
  if (v.family == Family::normal || v.nu < 1) {
    auto state = std::make_unique<NormalState>();
    normal_probability_wrapped(*state, v.n, v.lower, v.upper, v.kinds, v.corr, v.maxcalls, v.abstol,
                               v.reltol, e.errest, e.value, e.status, count(state->work));
  } else {
    auto state = std::make_unique<TState>();
    t_probability_wrapped(*state, v.n, v.nu, v.lower, v.upper, v.kinds, v.corr, v.maxcalls,
                          v.abstol, v.reltol, e.errest, e.value, e.status, count(state->work));
  }
  return e;
}

TEST(DriverBits, CountingDriverMatchesTheExportedRoutineAndFillsTheStores) {
  for (const auto& p : driver_cases()) {
    long evaluations = 0;
    int regions = 0;
    const Estimate e = counted(p, evaluations, regions);
    EXPECT_TRUE(same_bits(e, exported_estimate(p.view()))) << p.name;
    if (p.name.find("full store") != std::string::npos) {
      // Every variable is finite in these cases: the integral has n - 1 dimensions.
      const int ndim = p.n - 1;
      const int capacity = tavolimbra::cubature::region_capacity(
          ndim, tavolimbra::rule_length(ndim), tavolimbra::driver_worklen);
      EXPECT_EQ(regions, capacity) << p.name;
      EXPECT_GT(evaluations, 20 * capacity) << p.name;  // the wrapper saw the whole run
    }
  }
}

}  // namespace

// The drivers' work array is all zero at the start of every call: zero when a state is
// created, and every call leaves it as it found it, whatever path the call took.
TEST(DriverWork, EveryCallLeavesTheWorkArrayZero) {
  using namespace tavolimbra;
  auto normal = std::make_unique<NormalState>();
  auto t = std::make_unique<TState>();
  auto all_zero = [](const double* work) {
    for (int i = 0; i < driver_worklen; ++i)
      if (bits(work[i]) != 0) return false;
    return true;
  };
  for (const auto& p : driver_cases()) {
    const RectangleProblem v = p.view();
    Estimate e;
    if (v.family == Family::normal)
      normal_probability(*normal, v.n, v.lower, v.upper, v.kinds, v.corr, v.maxcalls, v.abstol,
                         v.reltol, e.errest, e.value, e.status);
    else
      t_probability(*t, v.n, v.nu, v.lower, v.upper, v.kinds, v.corr, v.maxcalls, v.abstol,
                    v.reltol, e.errest, e.value, e.status);
    EXPECT_TRUE(all_zero(normal->work)) << p.name;
    EXPECT_TRUE(all_zero(t->work)) << p.name;
    EXPECT_TRUE(all_zero(t->normal.work)) << p.name;
  }
}
