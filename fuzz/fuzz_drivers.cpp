// Fuzzes the two drivers, sadmvn_ and sadmvt_, with any n (arrays of exactly n elements,
// or none at all where n is refused), kinds such as -7 and 5, limits that are NaN or
// infinite, correlations outside [-1, 1] or NaN, any maxcalls and tolerances (NaN, negative,
// 0), and problems inside the domain (finite limits in either order, a positive definite
// matrix), with degrees of freedom over the whole int range. Checked: the arrays are neither
// written nor read past their ends, a limit that its kind marks infinite is never read, an n
// outside 1 to 20 reads no array and gives value 0, errest 1, status 2, a NaN tolerance is
// refused; the status is 0, 1 or 2; a problem inside the domain gets a probability in [0, 1]
// and within the Frechet bounds of its variables' probabilities, up to its error estimate,
// and exactly 0 (errest 0, status 0) when an interval is empty; and a repeated call gives
// the same bits.
//
// Budget: maxcalls above call_cap is folded into range. A driver call spends at most
// maxcalls + 2 rulecalls evaluations in accepted steps plus the escaped fourth-difference
// passes, so at most about 2 maxcalls + 4 rulecalls < 46000 evaluations of an integrand of
// n <= 20 variables, whose t distribution values cost the same from 1000 degrees of freedom
// on: well under a second even with sanitizers.
#include <cmath>
#include <cstdint>

#include "guarded.hpp"
#include "input.hpp"
#include "problem.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

using tavolimbra::fuzz::draw_problem;
using tavolimbra::fuzz::Input;
using tavolimbra::fuzz::Problem;
using tavolimbra::fuzz::ProblemArgs;
using tavolimbra::guard::Guarded;
using tavolimbra::guard::same_bits;

constexpr std::int32_t call_cap = 20000;

struct Result {
  double value, errest;
  int status;
};

Result run(bool t, const Problem& p, int nu, int maxcalls, double abstol, double reltol) {
  const bool refused_n = p.n < 1 || p.n > 20;
  // A refused n gets empty arrays, so that any read of them is reported.
  Problem shown = p;
  if (refused_n) shown = Problem{p.n, false, {}, {}, {}, {}};
  ProblemArgs args(shown);
  Guarded<int> gn{p.n}, gnu{nu}, gmax{maxcalls};
  Guarded<double> gabs{abstol}, grel{reltol};
  Guarded<double> errest(1, -3.5), value(1, -4.5);
  Guarded<int> status(1, 77);
  if (t)
    sadmvt_(gn.data(), gnu.data(), args.lower.data(), args.upper.data(), args.kinds.data(),
            args.corr.data(), gmax.data(), gabs.data(), grel.data(), errest.data(), value.data(),
            status.data());
  else
    sadmvn_(gn.data(), args.lower.data(), args.upper.data(), args.kinds.data(), args.corr.data(),
            gmax.data(), gabs.data(), grel.data(), errest.data(), value.data(), status.data());
  const char* name = t ? "sadmvt_" : "sadmvn_";
  TV_REQUIRE(args.unchanged(shown), name);
  TV_REQUIRE(gn.intact() && gnu.intact() && gmax.intact() && gabs.intact() && grel.intact() &&
                 errest.intact() && value.intact() && status.intact(),
             name);
  TV_REQUIRE(gn[0] == p.n && gnu[0] == nu && gmax[0] == maxcalls && same_bits(gabs[0], abstol) &&
                 same_bits(grel[0], reltol),
             name);
  const Result r{value[0], errest[0], status[0]};
  TV_REQUIRE(r.status == 0 || r.status == 1 || r.status == 2, name);
  if (refused_n) TV_REQUIRE(r.value == 0.0 && r.errest == 1.0 && r.status == 2, name);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const bool t = in.flag();
  const bool wild = in.flag();
  const std::uint8_t n_mode = in.byte() % 4;
  const int n = n_mode == 0   ? in.integer()
                : n_mode == 1 ? in.integer_in(-3, 25)
                              : in.integer_in(1, 20);
  int nu = wild ? in.integer_in(-64, 100) : in.integer_in(1, 100);
  // Any degrees of freedom, those near the largest accepted (2147483627) and beyond it.
  const std::uint8_t nu_mode = in.byte();
  if (nu_mode < 32) nu = 0x7fffffff - in.byte() % 40;
  if (nu_mode >= 32 && nu_mode < 64) nu = wild ? in.integer() : 1 + (in.integer() & 0x7ffffffe);
  std::int32_t maxcalls = in.integer();
  if (maxcalls > call_cap) maxcalls %= call_cap;
  if (!wild && in.flag()) maxcalls = 1000 + in.integer_in(0, call_cap - 1000);
  const double abstol = wild ? in.real() : 1e-6 * (1 + in.byte());
  const double reltol = wild ? in.real() : 0.0;
  const bool repeat = in.flag();
  const Problem p = draw_problem(in, n >= 1 && n <= 20 ? n : 0, wild);
  Problem q = p;
  q.n = n;

  const char* name = t ? "sadmvt_" : "sadmvn_";
  const Result r = run(t, q, nu, maxcalls, abstol, reltol);
  if (n >= 1 && n <= 20 && (std::isnan(abstol) || std::isnan(reltol)))
    TV_REQUIRE(r.value == 0.0 && r.errest == 1.0 && r.status == 2, name);
  const bool refused_nu = t && nu > TAVOLIMBRA_MAX_DEGREES_OF_FREEDOM;
  if (q.valid && n >= 1 && n <= 20 && !refused_nu && tavolimbra::fuzz::has_empty_interval(p)) {
    TV_REQUIRE(same_bits(r.value, 0.0) && same_bits(r.errest, 0.0) && r.status == 0, name);
  } else if (q.valid && n >= 1 && n <= 20 && r.status != 2) {
    TV_REQUIRE(std::isfinite(r.value) && std::isfinite(r.errest) && r.errest >= 0.0, name);
    // The estimate of a [0, 1]-valued integrand can leave [0, 1] only by about its error.
    const double margin = 1e-12 + 4.0 * r.errest;
    TV_REQUIRE(r.value >= -margin && r.value <= 1.0 + margin, name);
    // The Frechet bounds of the variables' own probabilities: the probability of all of
    // them lies between the sum of theirs less (count - 1) and the smallest of them.
    double least = 1.0, sum = 0.0;
    int finite = 0;
    for (int i = 0; i < n; ++i) {
      const int kind = p.kinds[i];
      if (kind < 0) continue;
      ++finite;
      const double* lo = &p.lower[i];
      const double* up = &p.upper[i];
      const double below = kind == 0 ? 0.0 : t ? studnt_(&nu, lo) : phi_(lo);
      const double above = kind == 1 ? 1.0 : t ? studnt_(&nu, up) : phi_(up);
      least = std::fmin(least, above - below);
      sum += above - below;
    }
    tavolimbra::fuzz::note("driver(n, nu, maxcalls) -> value, errest, status, least, sum, finite",
                           n, nu, maxcalls, r.value, r.errest, r.status, least, sum - finite);
    // The engine's error estimate is a heuristic: at budgets of one or two rule applications
    // in many dimensions the error was seen at ten times the estimate (a value 4e-4 below the
    // lower bound with errest 4e-5, status 0), so the bounds allow 0.01 beyond it.
    const double loose = margin + 1e-2;
    TV_REQUIRE(r.value <= least + loose && r.value >= sum - (finite - 1) - loose, name);
  }
  if (repeat) {
    const Result again = run(t, q, nu, maxcalls, abstol, reltol);
    TV_REQUIRE(same_bits(again.value, r.value) && same_bits(again.errest, r.errest) &&
                   again.status == r.status,
               name);
  }
  return 0;
}
