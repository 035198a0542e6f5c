// Fuzzes adapt_ with any ndim, worklen, mincalls, maxcalls and tolerances, a work array of
// exactly worklen reals (allocated per input inside guard zones), eight integrands from
// smooth to NaN-valued, and four kinds of work contents: fresh, a real continuation, a
// continuation on contents corrupted at a few places, and a continuation on garbage.
//
// Checked: nothing is written outside work and the outputs; the inputs stay unchanged; a
// NaN tolerance is refused; status 0 comes with an error estimate within the target; the
// integrand always receives the caller's ndim variable and a point inside work, inside the
// unit cube whenever the store is one the engine built; a refused call (status 2) reports
// the rule size and touches neither work, value nor errest; an accepted call reports in
// mincalls exactly the evaluations it made (at least those on a store it did not build);
// and no call evaluates more than its bound:
//   3 * maxcalls + 2 * (4 * ndim + 1) + 2 * rulecalls
// for a store built by the engine with budgets up to call_cap (every accepted subdivision
// keeps the count within maxcalls, the initial phase within 2 * mincalls + 4 * ndim + 1, and
// the two differ_ passes that escape the check cost at most one rule application of a region
// that an earlier budget admitted). A garbage store may hold a region that the engine could
// have built with a budget up to 2^31 - 1, whose fourth-difference pass then legitimately
// costs up to (4 ndim + 1) (2^31 - 1) / rulecalls evaluations whatever maxcalls is; such
// stores (whole mesh counts, one region costing more than expensive_pass evaluations in that
// pass) are not run, every other garbage store is, with expensive_pass added to the bound.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "guarded.hpp"
#include "input.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

using tavolimbra::fuzz::Input;
using tavolimbra::guard::Guarded;
using tavolimbra::guard::same_bits;

// Budgets above these are folded into range so that one input stays well under a second.
constexpr std::int32_t call_cap = 20000;
constexpr std::int32_t work_cap = 1 << 16;
constexpr std::int64_t expensive_pass = 2000000;

struct Session {
  const int* ndim = nullptr;
  const double* work_begin = nullptr;
  const double* work_end = nullptr;
  std::int64_t calls = 0;
  std::int64_t call_limit = 0;
  bool check_cube = false;
  int shape = 0;
  double constant = 0.0;
} session;

double integrand(const int* ndim, const double* point) {
  TV_REQUIRE(ndim == session.ndim, "adapt_ integrand ndim");
  TV_REQUIRE(++session.calls <= session.call_limit, "adapt_ evaluation bound");
  const int n = *ndim;
  TV_REQUIRE(n >= 1 && point >= session.work_begin && point + n <= session.work_end,
             "adapt_ integrand point");
  if (session.check_cube)
    for (int i = 0; i < n; ++i) TV_REQUIRE(point[i] >= 0.0 && point[i] <= 1.0, "adapt_ unit cube");
  switch (session.shape) {
    case 0:
      return session.constant;
    case 1: {
      double s = 0.0;
      for (int i = 0; i < n; ++i) s += point[i] * point[i];
      return s;
    }
    case 2: {
      const double x = point[0];
      return x * x * x * x * x * x;
    }
    case 3:
      return point[0] + (n > 1 ? point[1] : 0.0) < 0.7 ? 1.0 : 0.0;
    case 4:
      return std::numeric_limits<double>::quiet_NaN();
    case 5:
      return std::numeric_limits<double>::infinity();
    case 6:
      return point[0] < 0.5 ? 1e308 : -1e308;
    default: {
      double s = 0.0;
      for (int i = 0; i < n; ++i) s += (point[i] - 0.3) * (point[i] - 0.3);
      return std::exp(-100.0 * s);
    }
  }
}

std::int64_t rule_calls(std::int64_t n) {
  if (n <= 1) return 9;
  if (n > 1000000) return std::int64_t{1} << 50;  // refused anyway; keeps the bound in range
  if (n <= 11) return (std::int64_t{1} << n) + 2 * n * (n + 2) + 1;
  return 2 * n * (2 * n + 1) + 1;
}

int fold(std::int32_t v, std::int32_t cap) { return v > cap ? v % cap : v; }

struct Call {
  int ndim, worklen, mincalls, maxcalls;
  double abstol, reltol;
};

// Whether a store that adapt_ may accept holds a region whose fourth-difference pass costs
// more than expensive_pass evaluations (see the bound above).
bool expensive_store(const Call& c, Guarded<double>& work) {
  if (c.ndim < 1 || c.ndim > 1000 || c.worklen < 1) return false;
  const std::int64_t n = c.ndim, r = c.ndim == 1 ? 5 : 6;
  const std::int64_t spare = c.worklen - r * (n + 4) - 7 * n;
  if (spare < 3 * n + 3) return false;
  const std::int64_t m = spare / (3 * n + 3);
  const std::vector<double> w = work.values();
  const double saved = w.back();
  if (!(saved >= 0.0 && saved < static_cast<double>(m) + 1.0)) return false;
  const std::int64_t regions = static_cast<std::int64_t>(saved);
  for (std::int64_t k = 0; k < regions; ++k) {
    double pieces = 1.0;
    for (std::int64_t i = 0; i < n; ++i) {
      const double mesh = w[static_cast<std::size_t>(3 * m + 2 * n * m + k * n + i)];
      if (!(mesh >= 1.0 && mesh == std::trunc(mesh))) {
        pieces = 0.0;
        break;
      }
      pieces *= mesh;
    }
    if (pieces * static_cast<double>(4 * n + 1) > static_cast<double>(expensive_pass)) return true;
  }
  return false;
}

// True when some stored region is cut into pieces so fine along an axis that stepping from
// piece to piece in doubles drifts by a piece or more (mesh^2 ulps of its coordinates reach
// its length): the rule then visits fewer distinct pieces than the mesh counts charge. The
// engine makes such regions itself, by dividing at a singularity until the widths reach the
// resolution of the doubles there.
bool has_unresolvable_region(const Call& c, const std::vector<double>& w) {
  if (c.ndim < 1 || c.ndim > 1000 || c.worklen < 1) return false;
  const std::int64_t n = c.ndim, r = c.ndim == 1 ? 5 : 6;
  const std::int64_t spare = c.worklen - r * (n + 4) - 7 * n;
  if (spare < 3 * n + 3) return false;
  const std::int64_t m = spare / (3 * n + 3);
  const double saved = w.back();
  if (!(saved >= 0.0 && saved < static_cast<double>(m) + 1.0)) return false;
  const std::int64_t regions = static_cast<std::int64_t>(saved);
  for (std::int64_t k = 0; k < regions; ++k) {
    for (std::int64_t i = 0; i < n; ++i) {
      const auto at = [&](std::int64_t block) {
        return w[static_cast<std::size_t>(3 * m + block * n * m + k * n + i)];
      };
      const double lo = at(0), up = at(1), mesh = at(2);
      const double scale = std::fmax(std::fabs(lo), std::fabs(up));
      if (!(up - lo > 8.0 * mesh * mesh * DBL_EPSILON * scale)) return true;
    }
  }
  return false;
}

// One adapt_ call on `work` with all scalar arguments guarded; returns the status (or 2 when
// the call is skipped as too expensive).
int run(const Call& c, Guarded<double>& work, bool garbage_store) {
  if (garbage_store && c.mincalls < 0 && expensive_store(c, work)) return 2;
  Guarded<int> ndim{c.ndim}, mincalls{c.mincalls}, maxcalls{c.maxcalls}, worklen{c.worklen};
  Guarded<double> abstol{c.abstol}, reltol{c.reltol};
  Guarded<double> errest(1, -3.5), value(1, -4.5);
  Guarded<int> status(1, 77);
  const std::vector<double> before = work.values();
  const std::int64_t rulecalls = rule_calls(c.ndim);
  session.ndim = ndim.data();
  session.work_begin = work.data();
  session.work_end = work.data() + work.size();
  session.calls = 0;
  session.check_cube = !garbage_store;
  const std::int64_t escape = 2 * (4 * static_cast<std::int64_t>(c.ndim > 0 ? c.ndim : 0) + 1);
  session.call_limit = 3 * std::int64_t{call_cap} + escape + 2 * rulecalls +
                       (garbage_store ? 2 * expensive_pass : 0);

  tavolimbra::fuzz::note("adapt_(ndim, worklen, mincalls, maxcalls, abstol, reltol, shape)", c.ndim,
                         c.worklen, c.mincalls, c.maxcalls, c.abstol, c.reltol, session.shape);
  adapt_(ndim.data(), mincalls.data(), maxcalls.data(), integrand, abstol.data(), reltol.data(),
         worklen.data(), work.data(), errest.data(), value.data(), status.data());
  tavolimbra::fuzz::note(
      "adapt_(ndim, worklen, mincalls, maxcalls, shape) -> mincalls, evaluations, status", c.ndim,
      c.worklen, c.mincalls, c.maxcalls, session.shape, mincalls.values()[0], session.calls,
      status.values()[0]);

  TV_REQUIRE(work.intact() && ndim.intact() && mincalls.intact() && maxcalls.intact() &&
                 worklen.intact() && abstol.intact() && reltol.intact() && errest.intact() &&
                 value.intact() && status.intact(),
             "adapt_ guard zone");
  TV_REQUIRE(ndim[0] == c.ndim && maxcalls[0] == c.maxcalls && worklen[0] == c.worklen &&
                 same_bits(abstol[0], c.abstol) && same_bits(reltol[0], c.reltol),
             "adapt_ input changed");
  const int s = status[0];
  TV_REQUIRE(s == 0 || s == 1 || s == 2, "adapt_ status");
  if (s == 2) {
    TV_REQUIRE(session.calls == 0, "adapt_ refused call evaluated");
    TV_REQUIRE(work.same_bits(before), "adapt_ refused call wrote work");
    TV_REQUIRE(same_bits(errest[0], -3.5) && same_bits(value[0], -4.5),
               "adapt_ refused call wrote value or errest");
    if (c.ndim >= 1 && c.ndim <= 10000) TV_REQUIRE(mincalls[0] == rulecalls, "adapt_ rule size");
  } else {
    // Accepted: the tolerances are not NaN, and status 0 means an error estimate that is not
    // NaN and within max(abstol, reltol |value|) (abstol where that product is NaN).
    TV_REQUIRE(!std::isnan(c.abstol) && !std::isnan(c.reltol), "adapt_ NaN tolerance accepted");
    const double relative = c.reltol * std::fabs(value[0]);
    const double target = std::isnan(relative) ? c.abstol : std::fmax(c.abstol, relative);
    if (s == 0) TV_REQUIRE(errest[0] <= target, "adapt_ status 0 beyond the target");
    // A stored region that the engine could not have made (e.g. of zero width), or one finer
    // than the doubles resolve, has fewer distinct pieces than its mesh counts say; the count
    // charged may then exceed the evaluations made, never fall short of them.
    if (!garbage_store && !has_unresolvable_region(c, work.values()))
      TV_REQUIRE(mincalls[0] == session.calls, "adapt_ evaluation count");
    else
      TV_REQUIRE(mincalls[0] >= session.calls, "adapt_ evaluation count");
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Call c{};
  c.ndim = in.flag() ? in.integer() : in.integer_in(-2, 24);
  const std::uint8_t length_mode = in.byte();
  if (length_mode < 64 && c.ndim >= 1 && c.ndim <= 1000) {
    // At or just around the minimum length, where the store holds one or two regions.
    const int r = c.ndim == 1 ? 5 : 6;
    c.worklen = r * (c.ndim + 4) + 10 * c.ndim + 3 + in.integer_in(-2, 3 * c.ndim + 6);
  } else {
    c.worklen = fold(in.integer(), work_cap);
  }
  c.mincalls = in.flag() ? in.integer_in(0, 2000) : in.integer();
  c.maxcalls = fold(in.integer(), call_cap);
  c.abstol = in.real();
  c.reltol = in.real();
  session.shape = in.byte() % 8;
  session.constant = in.real();

  Guarded<double> work(c.worklen > 0 ? static_cast<std::size_t>(c.worklen) : 0);
  const std::uint8_t store = in.byte() % 4;
  if (store == 3) {
    // Garbage: the work array holds whatever the input gives, then a continuation.
    for (std::size_t i = 0; i < work.size(); ++i) work[i] = in.exhausted() ? 1.0 : in.real();
    if (in.flag() && work.size() > 0) work[work.size() - 1] = in.integer();
    c.mincalls = -1;
    run(c, work, true);
    return 0;
  }
  // A call on fresh contents, then (stores 1, 2) continuations on what it left.
  const int s = run(c, work, false);
  if (store == 0 || s == 2) return 0;
  if (store == 2 && work.size() > 0) {
    const int hits = 1 + in.byte() % 4;
    for (int h = 0; h < hits; ++h) {
      const std::size_t at = in.u32() % work.size();
      work[at] = in.flag() ? in.real() : static_cast<double>(in.integer());
    }
  }
  const int passes = 1 + in.byte() % 3;
  for (int p = 0; p < passes && !in.exhausted(); ++p) {
    Call next = c;
    next.mincalls = -1 - in.byte() % 3;
    next.maxcalls = fold(in.integer(), call_cap);
    next.abstol = in.real();
    next.reltol = in.real();
    if (run(next, work, store == 2) == 2) continue;
  }
  return 0;
}
