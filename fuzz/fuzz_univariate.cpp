// Fuzzes the univariate routines with any reals and integers: every argument sits in its
// own guarded block, and each call must leave its inputs and the guard zones untouched,
// give a probability in [0, 1] where the arguments are in the domain, a finite quantile
// with the right sign, and the same bits again when repeated after a call that changed the
// reciprocal-density cache.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "guarded.hpp"
#include "input.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

using tavolimbra::fuzz::Input;
using tavolimbra::guard::Guarded;
using tavolimbra::guard::same_bits;

// The t routines loop at most about 500 times (up to 1000 degrees of freedom; beyond, their
// cost does not grow with nu), so any nu is drawn, small ones more often.
std::int32_t degrees(Input& in) {
  const std::int32_t nu = in.integer();
  return in.flag() ? nu % 2048 : nu;
}

bool probability(double p) { return p >= 0.0 && p <= 1.0; }

// Calls f(arg) on a guarded copy of a real and checks the copy afterwards.
template <class F>
double call_real(const char* name, F f, double x) {
  Guarded<double> arg{x};
  tavolimbra::fuzz::note(name, x);
  const double r = f(arg.data());
  TV_REQUIRE(arg.intact() && same_bits(arg[0], x), name);
  return r;
}

template <class F>
double call_int_real(const char* name, F f, std::int32_t n, double x) {
  Guarded<int> a{n};
  Guarded<double> b{x};
  tavolimbra::fuzz::note(name, n, x);
  const double r = f(a.data(), b.data());
  TV_REQUIRE(a.intact() && b.intact() && a[0] == n && same_bits(b[0], x), name);
  return r;
}

void normal_cdfs(double z) {
  const double p = call_real("phi_", phi_, z);
  const double q = call_real("mvphi_", mvphi_, z);
  tavolimbra::fuzz::note("phi_/mvphi_ -> p, q", z, p, q);
  if (std::isnan(z)) return;
  TV_REQUIRE(probability(p), "phi_");
  TV_REQUIRE(probability(q), "mvphi_");
  // Phi(z) and Phi(-z) are q and 1 - q of one tail value: their sum is 1 up to the rounding
  // of that subtraction.
  const double pm = call_real("phi_", phi_, -z);
  const double qm = call_real("mvphi_", mvphi_, -z);
  TV_REQUIRE(std::fabs(p + pm - 1.0) <= 0x1p-52, "phi_");
  TV_REQUIRE(std::fabs(q + qm - 1.0) <= 0x1p-52, "mvphi_");
  if (std::isinf(z)) {
    TV_REQUIRE(p == (z > 0 ? 1.0 : 0.0), "phi_");
    TV_REQUIRE(q == (z > 0 ? 1.0 : 0.0), "mvphi_");
  }
}

void normal_quantile(double p) {
  const double z = call_real("phinv_", phinv_, p);
  tavolimbra::fuzz::note("phinv_ -> z", p, z);
  TV_REQUIRE(std::isfinite(z), "phinv_");
  if (p < 0.5) TV_REQUIRE(z < 0.0, "phinv_");
  if (p > 0.5) TV_REQUIRE(z > 0.0, "phinv_");
  if (p == 0.5) TV_REQUIRE(z == 0.0, "phinv_");
}

void t_cdfs(std::int32_t nu, double t) {
  const double a = call_int_real("studnt_", studnt_, nu, t);
  const double b = call_int_real("mvstdt_", mvstdt_, nu, t);
  tavolimbra::fuzz::note("studnt_/mvstdt_ -> a, b", nu, t, a, b);
  if (std::isnan(t)) return;
  // In the domain (nu >= 1, t*t finite) both are probabilities up to the rounding of the
  // nu/2 passes of their series (a few ulps per pass at most); nu = 1 and 2 also at +-inf.
  const bool squares = std::fabs(t) < 1e154;
  if (nu >= 1 && (squares || nu <= 2)) {
    const double slack = 1e-15 * (std::min(nu, 1000) + 16.0);
    TV_REQUIRE(a >= 0.0 && a <= 1.0 + slack, "studnt_");
    TV_REQUIRE(b >= 0.0 && b <= 1.0 + slack, "mvstdt_");
  }
  if (nu < 1) TV_REQUIRE(same_bits(b, mvphi_(&t)), "mvstdt_");
}

void t_quantile(std::int32_t nu, double p, std::int32_t other_nu, double other_t) {
  const double t = call_int_real("stdinv_", stdinv_, nu, p);
  const double j = call_int_real("stdjac_", stdjac_, nu, p);
  tavolimbra::fuzz::note("stdinv_/stdjac_ (other) -> t, j", nu, p, other_nu, other_t, t, j);
  // Another degree of freedom replaces the one-entry cache; the results must not change.
  call_int_real("stdjac_", stdjac_, other_nu, other_t);
  const double t2 = call_int_real("stdinv_", stdinv_, nu, p);
  const double j2 = call_int_real("stdjac_", stdjac_, nu, p);
  tavolimbra::fuzz::note("stdinv_/stdjac_ (other) -> t, j, again", nu, p, other_nu, other_t, t, j,
                         t2, j2);
  TV_REQUIRE(same_bits(t2, t), "stdinv_ repeated");
  TV_REQUIRE(same_bits(j2, j), "stdjac_ repeated");
  if (nu < 1) return;
  if (!(p > 0.0 && p < 1.0)) {
    TV_REQUIRE(std::isfinite(t), "stdinv_");
    TV_REQUIRE(p < 0.5 ? t < 0.0 : t > 0.0, "stdinv_");
    return;
  }
  TV_REQUIRE(j > 0.0, "stdjac_");
  // Away from the ends the quantile is finite, has the sign of p - 1/2, and studnt_ maps it
  // back to p (1e-12 absolute is far above the one-step error and far below any fault).
  if (p >= 1e-10 && p <= 1.0 - 1e-10) {
    TV_REQUIRE(std::isfinite(t), "stdinv_");
    if (p < 0.5) TV_REQUIRE(t < 0.0, "stdinv_");
    if (p > 0.5) TV_REQUIRE(t > 0.0, "stdinv_");
    TV_REQUIRE(std::fabs(studnt_(&nu, &t) - p) <= 1e-12, "stdinv_");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  while (!in.exhausted()) {
    switch (in.byte() % 4) {
      case 0:
        normal_cdfs(in.real());
        break;
      case 1:
        normal_quantile(in.flag() ? in.real() : in.unit(false));
        break;
      case 2: {
        const std::int32_t nu = degrees(in);
        t_cdfs(nu, in.real());
        break;
      }
      default: {
        const std::int32_t nu = degrees(in);
        const double p = in.flag() ? in.real() : in.unit(false);
        const std::int32_t other = degrees(in);
        t_quantile(nu, p, other, in.real());
        break;
      }
    }
  }
  return 0;
}
