// Fuzzes the problem preparation routines and the two integrands: limits_, mvtlms_,
// rcswap_, ncvsrt_, mvtsrt_, mvnnit_/mvnfnc_ and mvtnit_/fncmvt_, with any n (also beyond
// the integrands' capacities), kinds, limits, correlations and points. Every array has
// exactly its declared length inside guard zones; inputs must come back unchanged, outputs
// must stay inside their arrays, and for problems in the domain the probabilities and the
// integrand values must lie in [0, 1].
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "guarded.hpp"
#include "input.hpp"
#include "problem.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

using tavolimbra::fuzz::draw_problem;
using tavolimbra::fuzz::Input;
using tavolimbra::fuzz::packed_length;
using tavolimbra::fuzz::Problem;
using tavolimbra::fuzz::ProblemArgs;
using tavolimbra::guard::Guarded;
using tavolimbra::guard::same_bits;

// The t routines cost at most about 500 operations per distribution value (up to 1000
// degrees of freedom, and the same beyond) and the t preparation makes O(n^2) of them, so
// any nu may be drawn; n is kept at most 48 there.
int t_degrees(Input& in) { return in.flag() ? in.integer_in(-64, 4096) : in.integer(); }

bool near(double p, double slack) { return p >= -slack && p <= 1.0 + slack; }
// Integrand values are products of differences of probabilities.
bool near_probability(double p) { return p >= -1e-12 && p <= 1.0 + 1e-12; }

std::size_t len(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }
std::size_t triangle(int n) {
  return n > 0 ? static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2 : 0;
}

void limits(Input& in) {
  const bool t = in.flag();
  const int kind = in.integer();
  const double lo = in.real(), up = in.real();
  const int nu = t_degrees(in);
  // An unread end gets an empty block, so any access to it is reported.
  Guarded<double> lo_arg(kind > 0 ? 1 : 0, lo);
  Guarded<double> up_arg(kind == 0 || kind > 1 ? 1 : 0, up);
  Guarded<int> kind_arg{kind};
  Guarded<int> nu_arg{nu};
  Guarded<double> plow(1, -5.0), phigh(1, -5.0);
  tavolimbra::fuzz::note(t ? "mvtlms_(lower, upper, kind, nu)" : "limits_(lower, upper, kind)", lo,
                         up, kind, nu);
  if (t)
    mvtlms_(nu_arg.data(), lo_arg.data(), up_arg.data(), kind_arg.data(), plow.data(),
            phigh.data());
  else
    limits_(lo_arg.data(), up_arg.data(), kind_arg.data(), plow.data(), phigh.data());
  const char* name = t ? "mvtlms_" : "limits_";
  TV_REQUIRE(lo_arg.intact() && up_arg.intact() && kind_arg.intact() && nu_arg.intact(), name);
  TV_REQUIRE(plow.intact() && phigh.intact(), name);
  TV_REQUIRE(kind_arg[0] == kind && nu_arg[0] == nu, name);
  if (kind < 0) TV_REQUIRE(plow[0] == 0.0 && phigh[0] == 1.0, name);
  const bool read_ok = (kind <= 0 || !std::isnan(lo)) && (kind == 1 || kind < 0 || !std::isnan(up));
  if (read_ok && (!t || nu >= 1)) {
    // Infinite ends are in the domain of phi_ and of studnt_ for nu = 1 and 2 only.
    const bool finite =
        (kind <= 0 || std::fabs(lo) < 1e154) && (kind == 1 || kind < 0 || std::fabs(up) < 1e154);
    // studnt_ can exceed 1 by the rounding of its nu/2 series passes.
    const double slack = t ? 1e-15 * (nu + 16.0) : 0.0;
    if (!t || finite || nu <= 2) TV_REQUIRE(near(plow[0], slack) && near(phigh[0], slack), name);
  }
}

void swap(Input& in) {
  const int n = in.integer_in(-2, 40);
  const int i = in.integer(), j = in.integer();
  const int fi = in.flag() ? i : in.integer_in(1, std::max(n, 1));
  const int fj = in.flag() ? j : in.integer_in(fi, std::max(n, fi));
  std::vector<double> lo(len(n)), up(len(n)), chol(triangle(n));
  std::vector<int> kinds(len(n));
  for (double& x : lo) x = in.real();
  for (double& x : up) x = in.real();
  for (int& k : kinds) k = in.integer();
  for (std::size_t e = 0; e < chol.size(); ++e) chol[e] = static_cast<double>(e) + 0.25;
  Guarded<double> glo(lo), gup(up), gchol(chol);
  Guarded<int> gkinds(kinds), gi{fi}, gj{fj}, gn{n};
  tavolimbra::fuzz::note("rcswap_(i, j, n)", fi, fj, n);
  rcswap_(gi.data(), gj.data(), glo.data(), gup.data(), gkinds.data(), gn.data(), gchol.data());
  TV_REQUIRE(glo.intact() && gup.intact() && gchol.intact() && gkinds.intact(), "rcswap_");
  TV_REQUIRE(gi.intact() && gj.intact() && gn.intact() && gi[0] == fi && gj[0] == fj && gn[0] == n,
             "rcswap_");
  if (1 <= fi && fi <= fj && fj <= n) {
    // An exchange undone by the same exchange: the second call restores every bit.
    std::vector<double> once = gchol.values();
    std::vector<double> sorted_once = once, sorted_chol = chol;
    std::sort(sorted_once.begin(), sorted_once.end());
    std::sort(sorted_chol.begin(), sorted_chol.end());
    TV_REQUIRE(sorted_once == sorted_chol, "rcswap_");
    rcswap_(gi.data(), gj.data(), glo.data(), gup.data(), gkinds.data(), gn.data(), gchol.data());
    TV_REQUIRE(
        glo.same_bits(lo) && gup.same_bits(up) && gchol.same_bits(chol) && gkinds.same_bits(kinds),
        "rcswap_");
  }
}

// ncvsrt_ or mvtsrt_ on exactly sized arrays.
void sort(Input& in) {
  const bool t = in.flag();
  const bool wild = in.flag();
  const int n = t ? in.integer_in(-2, 48) : in.integer_in(-2, 120);
  const int nu = t ? t_degrees(in) : 0;
  const Problem p = draw_problem(in, n, wild);
  ProblemArgs args(p);
  Guarded<int> gn{n}, gnu{nu};
  Guarded<double> work(len(n)), tlower(len(n)), tupper(len(n)), chol(triangle(n));
  Guarded<int> tkinds(len(n)), ninf(1, -99);
  Guarded<double> plow(1, -5.0), phigh(1, -5.0);
  const char* name = t ? "mvtsrt_" : "ncvsrt_";
  tavolimbra::fuzz::note(t ? "mvtsrt_(n, nu, valid)" : "ncvsrt_(n, nu, valid)", n, nu, p.valid);
  if (t)
    mvtsrt_(gn.data(), gnu.data(), args.lower.data(), args.upper.data(), args.corr.data(),
            args.kinds.data(), work.data(), ninf.data(), tlower.data(), tupper.data(),
            tkinds.data(), chol.data(), plow.data(), phigh.data());
  else
    ncvsrt_(gn.data(), args.lower.data(), args.upper.data(), args.corr.data(), args.kinds.data(),
            work.data(), ninf.data(), tlower.data(), tupper.data(), tkinds.data(), chol.data(),
            plow.data(), phigh.data());
  TV_REQUIRE(args.unchanged(p), name);
  TV_REQUIRE(gn.intact() && gnu.intact() && gn[0] == n && gnu[0] == nu, name);
  TV_REQUIRE(work.intact() && tlower.intact() && tupper.intact() && chol.intact() &&
                 tkinds.intact() && ninf.intact() && plow.intact() && phigh.intact(),
             name);
  if (n < 1) {
    TV_REQUIRE(ninf[0] == 0, name);
    return;
  }
  if (t && nu >= 1 && nu > INT_MAX - n) {
    // Degrees of freedom nu + j - 1 of the later positions would leave the integers: no
    // problem is prepared.
    TV_REQUIRE(ninf[0] == 0 && std::isnan(plow[0]) && std::isnan(phigh[0]), name);
    return;
  }
  int negative = 0;
  for (int k : p.kinds) negative += k < 0;
  TV_REQUIRE(ninf[0] == negative, name);
  // The working kinds are a permutation of the kinds.
  std::vector<int> a = p.kinds, b = tkinds.values();
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  TV_REQUIRE(a == b, name);
  tavolimbra::fuzz::note(t ? "mvtsrt_(n, nu, valid) -> ninf, plow, phigh"
                           : "ncvsrt_(n, nu, valid) -> ninf, plow, phigh",
                         n, nu, p.valid, ninf[0], plow[0], phigh[0]);
  if (p.valid && negative < n && (!t || (nu >= 1 && nu <= TAVOLIMBRA_MAX_DEGREES_OF_FREEDOM))) {
    const double slack = t ? 1e-15 * (std::min(nu, 1000) + 16.0) : 0.0;
    // The t tails come from 1 + x with x near -1, so they are monotone only up to rounding;
    // a reversed interval, placed first as the narrowest, has plow above phigh.
    TV_REQUIRE(near(plow[0], slack) && near(phigh[0], slack), name);
    if (!tavolimbra::fuzz::has_empty_interval(p)) TV_REQUIRE(plow[0] <= phigh[0] + slack, name);
  }
}

// mvnnit_ then mvnfnc_ (or mvtnit_ then fncmvt_); a preparation of the other integrand in
// between must not change the evaluations.
void integrand(Input& in) {
  const bool t = in.flag();
  const bool wild = in.flag();
  const int capacity = t ? 20 : 100;
  const int n = in.integer_in(-2, capacity + 8);
  int nu = t ? in.integer_in(-8, 200) : 0;
  if (t && in.byte() < 32) nu = in.flag() ? 0x7fffffff - in.byte() % 40 : in.integer();
  const Problem p = draw_problem(in, n, wild);
  ProblemArgs args(p);
  Guarded<int> gn{n}, gnu{nu}, ninf(1, -99);
  Guarded<double> plow(1, -5.0), phigh(1, -5.0);
  const char* name = t ? "mvtnit_" : "mvnnit_";
  tavolimbra::fuzz::note(t ? "mvtnit_(n, nu, valid)" : "mvnnit_(n, nu, valid)", n, nu, p.valid);
  const double r =
      t ? mvtnit_(gn.data(), gnu.data(), args.corr.data(), args.lower.data(), args.upper.data(),
                  args.kinds.data(), ninf.data(), plow.data(), phigh.data())
        : mvnnit_(gn.data(), args.corr.data(), args.lower.data(), args.upper.data(),
                  args.kinds.data(), ninf.data(), plow.data(), phigh.data());
  tavolimbra::fuzz::note(t ? "mvtnit_(n, nu, valid) -> ninf, plow, phigh"
                           : "mvnnit_(n, nu, valid) -> ninf, plow, phigh",
                         n, nu, p.valid, ninf.values()[0], plow.values()[0], phigh.values()[0]);
  TV_REQUIRE(r == 0.0, name);
  TV_REQUIRE(args.unchanged(p), name);
  TV_REQUIRE(gn.intact() && gnu.intact() && ninf.intact() && plow.intact() && phigh.intact(), name);
  const bool in_domain = p.valid && n >= 1 && n <= capacity &&
                         (!t || (nu >= 1 && nu <= TAVOLIMBRA_MAX_DEGREES_OF_FREEDOM));
  // A reversed interval: one variable of probability 0 stands for the problem.
  bool reversed = false;
  for (int i = 0; i < n && in_domain; ++i)
    if (p.kinds[i] == 2 && p.lower[i] > p.upper[i]) reversed = true;
  if (reversed)
    TV_REQUIRE(ninf[0] == n - 1 && same_bits(plow[0], 0.0) && same_bits(phigh[0], 0.0), name);
  if (in_domain) {
    TV_REQUIRE(ninf[0] >= 0 && ninf[0] <= n, name);
    // The two-variable value of mvnnit_ is a signed sum of quadrants (about -4e-31 seen for
    // an empty one); the t ends carry the rounding of the nu/2 series passes.
    const double slack = t ? 1e-15 * (std::min(nu, 1000) + 16.0) : 1e-12;
    if (ninf[0] < n) TV_REQUIRE(near(plow[0], slack) && near(phigh[0], slack), name);
  }

  // Evaluations: the dimension of the prepared problem, or anything when wild.
  const int prepared = in_domain ? n - ninf[0] - 1 : 0;
  const int ndim = in.flag() ? in.integer_in(-2, capacity + 8) : prepared;
  const bool wild_point = in.flag();
  std::vector<double> point(len(ndim));
  for (double& x : point) x = in.unit(wild_point);
  Guarded<int> gdim{ndim};
  Guarded<double> gpoint(point);
  const char* fname = t ? "fncmvt_" : "mvnfnc_";
  auto evaluate = [&] {
    return t ? fncmvt_(gdim.data(), gpoint.data()) : mvnfnc_(gdim.data(), gpoint.data());
  };
  tavolimbra::fuzz::note(t ? "fncmvt_(ndim, prepared n, nu, ninf, valid)"
                           : "mvnfnc_(ndim, prepared n, nu, ninf, valid)",
                         ndim, n, nu, ninf[0], p.valid);
  const double v = evaluate();
  // Prepare a problem for the other integrand, then evaluate again.
  {
    Problem q = draw_problem(in, 3, false);
    ProblemArgs qa(q);
    Guarded<int> qn{3}, qnu{4}, qninf(1);
    Guarded<double> ql(1), qh(1);
    if (t)
      mvnnit_(qn.data(), qa.corr.data(), qa.lower.data(), qa.upper.data(), qa.kinds.data(),
              qninf.data(), ql.data(), qh.data());
    else
      mvtnit_(qn.data(), qnu.data(), qa.corr.data(), qa.lower.data(), qa.upper.data(),
              qa.kinds.data(), qninf.data(), ql.data(), qh.data());
  }
  TV_REQUIRE(same_bits(evaluate(), v), fname);
  TV_REQUIRE(gdim.intact() && gpoint.intact() && gdim[0] == ndim && gpoint.same_bits(point), fname);
  if (in_domain && ndim == prepared && !wild_point && ndim >= 1)
    TV_REQUIRE(near_probability(v), fname);
  // An empty interval (reversed, or equal limits) gives 0 at every point.
  if (in_domain && tavolimbra::fuzz::has_empty_interval(p) && ndim == prepared && ndim >= 1)
    TV_REQUIRE(v == 0.0, fname);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  while (!in.exhausted()) {
    switch (in.byte() % 4) {
      case 0:
        limits(in);
        break;
      case 1:
        swap(in);
        break;
      case 2:
        sort(in);
        break;
      default:
        integrand(in);
        break;
    }
  }
  return 0;
}
