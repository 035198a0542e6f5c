// Fuzzes the bivariate normal and t routines with any limits, kinds, correlations and
// degrees of freedom. The limit arrays are guarded and a limit that its kind marks infinite
// is made unreadable; inputs must come back unchanged, smvbvt_ must store exactly what
// mvbvt_ returns, and for limits (in either order), kinds and correlations in the domain every
// result must be a probability up to rounding, exactly 0 for a rectangle with an empty interval.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "guarded.hpp"
#include "input.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

using tavolimbra::fuzz::Input;
using tavolimbra::guard::Guarded;
using tavolimbra::guard::same_bits;

// mvbvtl_ loops about nu/2 times; |nu| is folded below 2^16 (well under a millisecond per
// call) and the extreme values are left to the bad-input table.
constexpr std::int32_t nu_cap = 1 << 16;

// Quadrature and series errors of the bivariate values are of the order of 1e-15; a value
// further than this outside [0, 1] is a fault, not rounding.
constexpr double slack = 1e-12;

bool near_probability(double p) { return p >= -slack && p <= 1.0 + slack; }

// The t series take sqrt(1 - lambda) after 1 - lambda has cancelled (for one limit far
// beyond the other), which leaves errors of about sqrt(2^-53) = 1e-8 per quadrant (a
// rectangle at nu = 2 came out -7e-11); they lose about 1/sqrt(1 - rho^2) of their rounding
// as rho nears +-1 (at rho = 1 - 2^-53 and nu = 117 a quadrant came out 4e-11 above 1); and
// their rounding grows by a few ulps per term of the nu/2 (3e-11 above 1 at nu = 65534).
double slack_t(int nu, double rho) {
  const double w = (1.0 - rho) * (1.0 + rho);
  const double base = 1e-7;
  return w > 0.0 ? base + 1e-15 * (std::abs(nu) + 1.0) / std::sqrt(w) : base;
}
bool near_probability_t(double p, int nu, double rho) {
  const double s = slack_t(nu, rho);
  return p >= -s && p <= 1.0 + s;
}

// Any joint probability of two events of probabilities p and q lies within the Frechet
// bounds max(0, p + q - 1) and min(p, q); this catches a quadrant that is a probability but
// the wrong one (for instance 0 where both events are almost sure).
bool within_frechet(double joint, double p, double q, double slack) {
  return joint <= std::fmin(p, q) + slack && joint >= p + q - 1.0 - slack;
}

// Where the probability check of the t routines applies: any limit that is not NaN (the
// routines count limits beyond 1e100 as infinite). The normal routines take any finite limit.
bool moderate(double x) { return !std::isnan(x); }
bool moderate_normal(double x) { return std::isfinite(x); }

struct Rectangle {
  double lower[2];
  double upper[2];
  int kinds[2];
  double rho;
  bool valid;         // kinds 0, 1, 2; read limits not NaN, in either order; |rho| <= 1
  bool empty;         // valid, with a two-sided variable whose lower >= upper
  bool valid_normal;  // the same with limits within 100
};

Rectangle draw(Input& in) {
  Rectangle r{};
  const bool wild = in.flag();
  for (int i = 0; i < 2; ++i) {
    r.kinds[i] = wild ? in.integer() : in.integer_in(0, 2);
    r.lower[i] = in.real();
    r.upper[i] = wild ? in.real() : r.lower[i] + std::fabs(in.real());
    if (!wild && in.byte() < 48) std::swap(r.lower[i], r.upper[i]);
  }
  r.rho = wild ? in.real() : in.unit(false) * 2.0 - 1.0;
  r.valid = std::fabs(r.rho) <= 1.0;
  for (int i = 0; i < 2; ++i) {
    const int k = r.kinds[i];
    if (k < 0 || k > 2) r.valid = false;
    if (k != 0 && !moderate(r.lower[i])) r.valid = false;
    if (k != 1 && !moderate(r.upper[i])) r.valid = false;
  }
  r.empty = r.valid && ((r.kinds[0] == 2 && r.lower[0] >= r.upper[0]) ||
                        (r.kinds[1] == 2 && r.lower[1] >= r.upper[1]));
  r.valid_normal = r.valid;
  for (int i = 0; i < 2; ++i) {
    if (r.kinds[i] != 0 && !moderate_normal(r.lower[i])) r.valid_normal = false;
    if (r.kinds[i] != 1 && !moderate_normal(r.upper[i])) r.valid_normal = false;
  }
  return r;
}

// The guarded arguments of one rectangle call; unread limits are forbidden. The rectangle
// routines read no limit of a negative code; the outer probability takes every code other
// than 2 by its parity, an even one reading only the upper limit and an odd one only the
// lower.
struct Args {
  Guarded<double> lower;
  Guarded<double> upper;
  Guarded<int> kinds;
  Guarded<double> rho;
  Args(const Rectangle& r, bool by_parity)
      : lower{r.lower[0], r.lower[1]},
        upper{r.upper[0], r.upper[1]},
        kinds{r.kinds[0], r.kinds[1]},
        rho{r.rho} {
    for (int i = 0; i < 2; ++i) {
      const int k = r.kinds[i];
      if (by_parity) {
        if (k != 2 && k % 2 == 0) lower.forbid(i);
        if (k != 2 && k % 2 != 0) upper.forbid(i);
      } else {
        if (k < 0 || k == 0) lower.forbid(i);
        if (k < 0 || k == 1) upper.forbid(i);
      }
    }
  }
  void check(const Rectangle& r, const char* name) {
    TV_REQUIRE(lower.intact() && upper.intact() && kinds.intact() && rho.intact(), name);
    TV_REQUIRE(lower.same_bits({r.lower[0], r.lower[1]}), name);
    TV_REQUIRE(upper.same_bits({r.upper[0], r.upper[1]}), name);
    TV_REQUIRE(kinds.same_bits({r.kinds[0], r.kinds[1]}), name);
    TV_REQUIRE(same_bits(rho[0], r.rho), name);
  }
};

void quadrants(Input& in) {
  Guarded<double> h{in.real()};
  Guarded<double> k{in.real()};
  Guarded<double> rho{in.flag() ? in.real() : in.unit(false) * 2.0 - 1.0};
  std::int32_t raw_nu = in.integer();
  Guarded<int> nu{raw_nu % nu_cap};
  const double hv = h[0], kv = k[0], rv = rho[0];
  tavolimbra::fuzz::note("bvnu_/mvbvu_/mvbvtl_(h, k, rho, nu)", hv, kv, rv, nu[0]);
  const double a = bvnu_(h.data(), k.data(), rho.data());
  const double b = mvbvu_(h.data(), k.data(), rho.data());
  const double c = mvbvtl_(nu.data(), h.data(), k.data(), rho.data());
  tavolimbra::fuzz::note("bvnu_/mvbvu_/mvbvtl_(h, k, rho, nu) -> a, b, c", hv, kv, rv, nu[0], a, b,
                         c);
  TV_REQUIRE(h.intact() && k.intact() && rho.intact() && nu.intact(), "quadrant");
  TV_REQUIRE(same_bits(h[0], hv) && same_bits(k[0], kv) && same_bits(rho[0], rv), "quadrant");
  if (!(std::fabs(rv) <= 1.0)) return;
  if (moderate_normal(hv) && moderate_normal(kv)) {
    TV_REQUIRE(near_probability(a), "bvnu_");
    TV_REQUIRE(near_probability(b), "mvbvu_");
    const double mh = -hv, mk = -kv;
    TV_REQUIRE(within_frechet(a, phi_(&mh), phi_(&mk), slack), "bvnu_ bounds");
    TV_REQUIRE(within_frechet(b, mvphi_(&mh), mvphi_(&mk), slack), "mvbvu_ bounds");
  }
  if (moderate(hv) && moderate(kv) && nu[0] >= 1) {
    TV_REQUIRE(near_probability_t(c, nu[0], rv), "mvbvtl_");
    TV_REQUIRE(within_frechet(c, studnt_(nu.data(), &hv), studnt_(nu.data(), &kv),
                              slack_t(nu[0], rv) + 1e-15 * (nu[0] + 16.0)),
               "mvbvtl_ bounds");
  }
}

void rectangles(Input& in) {
  const Rectangle r = draw(in);
  std::int32_t raw_nu = in.integer();
  const std::int32_t nuv = raw_nu % nu_cap;
  Guarded<int> nu{nuv};
  Args args(r, false), outer(r, true);
  tavolimbra::fuzz::note("rectangle(l1, l2, u1, u2, k1, k2, rho, nu)", r.lower[0], r.lower[1],
                         r.upper[0], r.upper[1], r.kinds[0], r.kinds[1], r.rho, nuv);
  const double a = bvn_(args.lower.data(), args.upper.data(), args.kinds.data(), args.rho.data());
  const double b = mvbvn_(args.lower.data(), args.upper.data(), args.kinds.data(), args.rho.data());
  const double c =
      mvbvt_(nu.data(), args.lower.data(), args.upper.data(), args.kinds.data(), args.rho.data());
  Guarded<double> stored(1, 12345.0);
  smvbvt_(stored.data(), nu.data(), args.lower.data(), args.upper.data(), args.kinds.data(),
          args.rho.data());
  const double d = mvbvtc_(nu.data(), outer.lower.data(), outer.upper.data(), outer.kinds.data(),
                           outer.rho.data());
  tavolimbra::fuzz::note("rectangle(l1, l2, u1, u2, rho, nu) -> bvn, mvbvn, mvbvt, mvbvtc",
                         r.lower[0], r.lower[1], r.upper[0], r.upper[1], r.rho, nuv, a, b);
  if (r.valid && !(near_probability(c) && near_probability(d)))
    tavolimbra::fuzz::note("rectangle(l1, l2, u1, u2, rho, nu) -> mvbvt, mvbvtc", r.lower[0],
                           r.lower[1], r.upper[0], r.upper[1], r.rho, nuv, c, d);
  args.check(r, "bivariate rectangle");
  outer.check(r, "mvbvtc_");
  TV_REQUIRE(nu.intact() && nu[0] == nuv, "bivariate rectangle");
  TV_REQUIRE(stored.intact() && same_bits(stored[0], c), "smvbvt_");
  if (nuv < 1) TV_REQUIRE(same_bits(c, b), "mvbvt_");
  if (r.empty) {
    TV_REQUIRE(same_bits(a, 0.0) && same_bits(b, 0.0) && same_bits(c, 0.0), "empty rectangle");
    TV_REQUIRE(d >= 0.0 && d <= 1.0 + 1e-7, "mvbvtc_ empty");
  }
  if (r.valid_normal) {
    TV_REQUIRE(near_probability(a), "bvn_");
    TV_REQUIRE(near_probability(b), "mvbvn_");
  }
  if (r.valid && (nuv >= 1 || r.valid_normal)) {
    // A rectangle or an outer value sums up to four quadrants (sixteen for the outer one);
    // below nu = 1 they are normal quadrants.
    const int terms = nuv >= 1 ? 16 * nuv + 15 : 15;
    TV_REQUIRE(near_probability_t(c, terms, r.rho), "mvbvt_");
    TV_REQUIRE(near_probability_t(d, terms, r.rho), "mvbvtc_");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  while (!in.exhausted()) {
    if (in.flag())
      quadrants(in);
    else
      rectangles(in);
  }
  return 0;
}
