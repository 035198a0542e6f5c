// What every exported routine does with the arguments a careless host passes: sizes out of
// range, budgets negative or huge, NaN and infinite limits and tolerances, kind codes outside
// -1 to 2, degrees of freedom below 1, work arrays too short. Each row of the table calls one
// routine through the C interface with every argument in its own guarded block (limits
// that must not be read, and the arrays of a refused call, are unreadable) and checks the
// answer defined for that input, that the inputs come back unchanged, and that nothing
// outside the outputs was written.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guarded.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

using tavolimbra::guard::Guarded;
using tavolimbra::guard::same_bits;

// Inside this namespace the constant hides the C library function of the same name, so a bare nan
// in the rows below is this value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// ---- Calls through guarded scalars -------------------------------------------------------

double call(double (*f)(const double*), double x) {
  Guarded<double> a{x};
  const double r = f(a.data());
  // The argument may itself be NaN, which never equals itself under ==, so the check for an
  // overwritten argument goes through same_bits.
  EXPECT_TRUE(a.intact() && same_bits(a[0], x)) << "argument written";
  return r;
}

// The type of the function pointer selects this overload, so a row can write call(studnt_, nu, t)
// and call(phi_, z) alike. It serves the routines that take degrees of freedom first and a real
// second.
double call(double (*f)(const int*, const double*), int n, double x) {
  Guarded<int> a{n};
  Guarded<double> b{x};
  const double r = f(a.data(), b.data());
  EXPECT_TRUE(a.intact() && b.intact() && a[0] == n && same_bits(b[0], x)) << "argument written";
  return r;
}

// Shared by bvnu_ and mvbvu_, whose rows show the upper quadrant P(X > h, Y > k): limits of -inf
// in both places give 1, and +inf in one place gives 0.
double quadrant(double (*f)(const double*, const double*, const double*), double h, double k,
                double rho) {
  Guarded<double> a{h}, b{k}, c{rho};
  const double r = f(a.data(), b.data(), c.data());
  EXPECT_TRUE(a.intact() && b.intact() && c.intact() && same_bits(a[0], h) && same_bits(b[0], k) &&
              same_bits(c[0], rho));
  return r;
}

// Here the quadrant is the lower one, P(X < h, Y < k): -inf in one place gives 0. To compare it
// with mvbvu_, both limits have to change sign while rho stays.
double t_quadrant(int nu, double h, double k, double rho) {
  Guarded<int> n{nu};
  Guarded<double> a{h}, b{k}, c{rho};
  const double r = mvbvtl_(n.data(), a.data(), b.data(), c.data());
  EXPECT_TRUE(n.intact() && a.intact() && b.intact() && c.intact() && n[0] == nu);
  return r;
}

// Two-variable limits and kinds; a limit that `readable` marks false is unreadable.
struct Pair {
  double lower[2], upper[2];
  // Codes 0, 1 and 2 stand for an upper limit, a lower limit and both. The rows also put codes
  // outside that range here, and what those mean differs between routines, hence the separate
  // reading rules in Reads.
  int kinds[2];
  double rho;
};

// The choice decides which elements a routine gets as unreadable memory. It has to match the
// routine under test: too strict a rule makes a legitimate read fault, too loose a rule lets a
// forbidden read go unnoticed.
enum class Reads { by_kind, by_parity, none };

// Calls a rectangle routine (bvn_, mvbvn_, or the t routines through `nu`) with guarded
// arguments. Unread limits: by_kind for the rectangles (kind 0 no lower, 1 no upper,
// negative none), by_parity for the outer probability, none when no limit may be read.
template <class F>
double rectangle(F f, const Pair& p, Reads reads) {
  Guarded<double> lo{p.lower[0], p.lower[1]}, up{p.upper[0], p.upper[1]}, rho{p.rho};
  Guarded<int> kinds{p.kinds[0], p.kinds[1]};
  for (int i = 0; i < 2; ++i) {
    const int k = p.kinds[i];
    // By kind, 0 and all negative codes have no lower limit, while codes of 3 and above count as
    // two-sided and read both. By parity, 2 is set apart first because it is even yet needs its
    // lower limit.
    const bool no_lower = reads == Reads::none || (reads == Reads::by_kind && k <= 0) ||
                          (reads == Reads::by_parity && k != 2 && k % 2 == 0);
    // The remainder is tested against 0 and not against 1, because in C++ a negative odd code
    // leaves -1: -7 % 2 is -1. So by parity 3 and -7 read no upper limit, and -2 and 0 read no
    // lower one.
    const bool no_upper = reads == Reads::none || (reads == Reads::by_kind && (k < 0 || k == 1)) ||
                          (reads == Reads::by_parity && k != 2 && k % 2 != 0);
    if (no_lower) lo.forbid(i);
    if (no_upper) up.forbid(i);
  }
  const double r = f(lo.data(), up.data(), kinds.data(), rho.data());
  EXPECT_TRUE(lo.intact() && up.intact() && kinds.intact() && rho.intact());
  EXPECT_TRUE(lo.same_bits({p.lower[0], p.lower[1]}) && up.same_bits({p.upper[0], p.upper[1]}) &&
              kinds.same_bits({p.kinds[0], p.kinds[1]}));
  return r;
}

// The lambda puts the guarded nu in front of the four arguments that rectangle supplies, so one
// body handles both signatures. It captures by reference, which works because rectangle calls it
// before n goes out of scope.
double t_rectangle(double (*f)(const int*, const double*, const double*, const int*, const double*),
                   int nu, const Pair& p, Reads reads) {
  Guarded<int> n{nu};
  const double r = rectangle([&](const double* lo, const double* up, const int* k,
                                 const double* rho) { return f(n.data(), lo, up, k, rho); },
                             p, reads);
  EXPECT_TRUE(n.intact() && n[0] == nu);
  return r;
}

// limits_ (t false) or mvtlms_; an end that the kind does not read is an unreadable block.
struct Ends {
  double plow, phigh;
};

// An end that the kind does not use becomes a block of zero elements, so its value is never placed
// in memory. Codes above 2 read both ends and negative codes read neither. nu is passed on to
// mvtlms_ and ignored for limits_.
Ends ends(bool t, int nu, int kind, double lower, double upper) {
  const bool reads_lower = kind > 0;
  const bool reads_upper = kind == 0 || kind > 1;
  Guarded<double> lo(reads_lower ? 1 : 0, lower), up(reads_upper ? 1 : 0, upper);
  Guarded<int> k{kind}, n{nu};
  // No probability is -9, so an output the routine failed to write cannot be mistaken for an
  // answer.
  Guarded<double> plow(1, -9.0), phigh(1, -9.0);
  if (t)
    mvtlms_(n.data(), lo.data(), up.data(), k.data(), plow.data(), phigh.data());
  else
    limits_(lo.data(), up.data(), k.data(), plow.data(), phigh.data());
  EXPECT_TRUE(lo.intact() && up.intact() && k.intact() && n.intact() && plow.intact() &&
              phigh.intact());
  return {plow[0], phigh[0]};
}

// ---- Multivariate problems ----------------------------------------------------------------

struct Problem {
  // The declared size is kept apart from the lengths of the vectors. A row can therefore declare
  // 21 or INT_MAX variables and supply empty arrays, which a refusing routine must not touch.
  int n;
  // corr holds one entry per pair of variables, n(n - 1)/2 in total: 3 for three variables, 210
  // for 21 and 5050 for 101.
  std::vector<double> lower, upper, corr;
  std::vector<int> kinds;
};

// The guarded arrays of a problem: limits its kinds mark infinite are unreadable, and every
// array is unreadable when `readable` is false (a refused n must not read them).
struct ProblemArgs {
  Guarded<double> lower, upper, corr;
  Guarded<int> kinds;
  ProblemArgs(const Problem& p, bool readable)
      : lower(p.lower), upper(p.upper), corr(p.corr), kinds(p.kinds) {
    // The loop follows the kinds actually supplied and not p.n, so a problem that declares INT_MAX
    // variables with empty vectors indexes nothing.
    for (std::size_t i = 0; i < p.kinds.size(); ++i) {
      if (!readable || p.kinds[i] <= 0) lower.forbid(i);
      if (!readable || p.kinds[i] < 0 || p.kinds[i] == 1) upper.forbid(i);
    }
    if (!readable) {
      corr.forbid_all();
      kinds.forbid_all();
    }
  }
  // Call this after the routine has returned. It compares against the caller's Problem, which the
  // routine never saw because it worked on the guarded copies.
  void expect_unchanged(const Problem& p) {
    EXPECT_TRUE(lower.intact() && upper.intact() && corr.intact() && kinds.intact());
    EXPECT_TRUE(lower.same_bits(p.lower) && upper.same_bits(p.upper) && corr.same_bits(p.corr) &&
                kinds.same_bits(p.kinds));
  }
};

// A small well-posed problem: the correlations 0.5, 0.25 and 0.4 give a determinant of 1 + 0.1 -
// 0.4725 = 0.6275, so the matrix is positive definite. All variables share one kind, which lets a
// row compare an odd code with a regular one on identical limits.
Problem three(int kind) {
  return {3, {-1.0, -0.5, 0.0}, {1.0, 1.5, 2.0}, {0.5, 0.25, 0.4}, {kind, kind, kind}};
}

// The three outputs of a driver. They have to be read together, since a value of 0 occurs both in
// a refusal and as the exact answer for an empty interval.
struct Answer {
  double value, errest;
  int status;
};

// sadmvn_ (nu unused) or sadmvt_ on a problem whose declared size is n.
Answer driver(bool t, int n, int nu, const Problem& p, int maxcalls, double abstol, double reltol) {
  // This range repeats the one the drivers accept, 1 to 20, and must follow it if it changes. It
  // decides on n alone: a call refused for its budget or tolerance still gets readable arrays.
  const bool refused = n < 1 || n > 20;
  ProblemArgs args(p, !refused);
  Guarded<int> gn{n}, gnu{nu}, gmax{maxcalls};
  // The outputs start at -3, a value none of the rows expects. A driver has to overwrite all three
  // even when it refuses, unlike adapt_, which leaves value and errest alone.
  Guarded<double> gabs{abstol}, grel{reltol}, errest(1, -3.0), value(1, -3.0);
  Guarded<int> status(1, -3);
  if (t)
    sadmvt_(gn.data(), gnu.data(), args.lower.data(), args.upper.data(), args.kinds.data(),
            args.corr.data(), gmax.data(), gabs.data(), grel.data(), errest.data(), value.data(),
            status.data());
  else
    sadmvn_(gn.data(), args.lower.data(), args.upper.data(), args.kinds.data(), args.corr.data(),
            gmax.data(), gabs.data(), grel.data(), errest.data(), value.data(), status.data());
  args.expect_unchanged(p);
  EXPECT_TRUE(gn.intact() && gnu.intact() && gmax.intact() && gabs.intact() && grel.intact() &&
              errest.intact() && value.intact() && status.intact());
  EXPECT_TRUE(gn[0] == n && gnu[0] == nu && gmax[0] == maxcalls && same_bits(gabs[0], abstol) &&
              same_bits(grel[0], reltol));
  return {value[0], errest[0], status[0]};
}

// An errest of 1 covers the whole range of a probability, so the value 0 claims nothing. An empty
// interval also gives value 0, but with errest 0 and status 0.
void expect_refused(const Answer& a) {
  EXPECT_EQ(a.value, 0.0);
  EXPECT_EQ(a.errest, 1.0);
  EXPECT_EQ(a.status, 2);
}

// Agreement is demanded to the last bit, not within a tolerance. Two calls pass when they go
// through the same arithmetic, for example when kind 5 is handled as kind 2 from the start.
void expect_same(const Answer& a, const Answer& b) {
  EXPECT_TRUE(same_bits(a.value, b.value) && same_bits(a.errest, b.errest))
      << a.value << " " << b.value;
  EXPECT_EQ(a.status, b.status);
}

// Outputs of ncvsrt_ or mvtsrt_ on guarded arrays of the problem's size.
struct Sorted {
  int ninf;
  double plow, phigh;
  // chol is a lower triangle packed by rows with its diagonal, so for two variables it holds
  // (1,1), (2,1), (2,2). The vectors stay empty when init fills this struct, as the initialisers
  // have no such outputs.
  std::vector<double> tlower, tupper, chol;
  std::vector<int> tkinds;
};

Sorted sort(bool t, int nu, const Problem& p) {
  // A negative n converted straight to size_t would become an enormous length, so it is turned
  // into 0 first while the routine still receives the negative number.
  const std::size_t n = p.n > 0 ? static_cast<std::size_t>(p.n) : 0;
  ProblemArgs args(p, true);
  Guarded<int> gn{p.n}, gnu{nu}, ninf(1, -9), tkinds(n, -9);
  // The packed factor needs n(n + 1)/2 reals, 6 for three variables. The outputs start at -9,
  // which lets a row detect that plow and phigh were left unwritten.
  Guarded<double> work(n), tlower(n, -9.0), tupper(n, -9.0), chol(n * (n + 1) / 2, -9.0);
  Guarded<double> plow(1, -9.0), phigh(1, -9.0);
  if (t)
    mvtsrt_(gn.data(), gnu.data(), args.lower.data(), args.upper.data(), args.corr.data(),
            args.kinds.data(), work.data(), ninf.data(), tlower.data(), tupper.data(),
            tkinds.data(), chol.data(), plow.data(), phigh.data());
  else
    ncvsrt_(gn.data(), args.lower.data(), args.upper.data(), args.corr.data(), args.kinds.data(),
            work.data(), ninf.data(), tlower.data(), tupper.data(), tkinds.data(), chol.data(),
            plow.data(), phigh.data());
  args.expect_unchanged(p);
  EXPECT_TRUE(gn.intact() && gnu.intact() && ninf.intact() && tkinds.intact() && work.intact() &&
              tlower.intact() && tupper.intact() && chol.intact() && plow.intact() &&
              phigh.intact());
  return {ninf[0],         plow[0],       phigh[0],       tlower.values(),
          tupper.values(), chol.values(), tkinds.values()};
}

// The reordered kinds are left out, so two problems whose codes differ, such as 5 and 2, can still
// count as equal when their limits and factor agree.
void expect_same(const Sorted& a, const Sorted& b) {
  EXPECT_EQ(a.ninf, b.ninf);
  EXPECT_TRUE(same_bits(a.plow, b.plow) && same_bits(a.phigh, b.phigh));
  EXPECT_TRUE(Guarded<double>(a.tlower).same_bits(b.tlower));
  EXPECT_TRUE(Guarded<double>(a.tupper).same_bits(b.tupper));
  EXPECT_TRUE(Guarded<double>(a.chol).same_bits(b.chol));
}

// mvnnit_ or mvtnit_; returns (ninf, plow, phigh).
Sorted init(bool t, int nu, const Problem& p, bool readable) {
  ProblemArgs args(p, readable);
  Guarded<int> gn{p.n}, gnu{nu}, ninf(1, -9);
  Guarded<double> plow(1, -9.0), phigh(1, -9.0);
  const double r =
      t ? mvtnit_(gn.data(), gnu.data(), args.corr.data(), args.lower.data(), args.upper.data(),
                  args.kinds.data(), ninf.data(), plow.data(), phigh.data())
        : mvnnit_(gn.data(), args.corr.data(), args.lower.data(), args.upper.data(),
                  args.kinds.data(), ninf.data(), plow.data(), phigh.data());
  // The initialisers return 0 whatever happens, so success has to be judged from ninf, plow and
  // phigh. Their lasting effect is the problem they store in the library, which evaluate reads
  // afterwards.
  EXPECT_EQ(r, 0.0);
  args.expect_unchanged(p);
  EXPECT_TRUE(gn.intact() && gnu.intact() && ninf.intact() && plow.intact() && phigh.intact());
  return {ninf[0], plow[0], phigh[0], {}, {}, {}, {}};
}

// The problem is not an argument: the result depends on the last initialiser or driver call of the
// same family, normal or t. ndim is separate from the length of point so that a row can claim
// INT_MAX coordinates while supplying one.
double evaluate(bool t, int ndim, std::vector<double> point) {
  Guarded<int> gd{ndim};
  Guarded<double> gp(point);
  const double r = t ? fncmvt_(gd.data(), gp.data()) : mvnfnc_(gd.data(), gp.data());
  EXPECT_TRUE(gd.intact() && gp.intact() && gd[0] == ndim && gp.same_bits(point));
  return r;
}

// ---- Cubature -----------------------------------------------------------------------------

int evaluations = 0;
// With a constant integrand the expected results are known in advance: the integral over the unit
// cube is 1, and a plain sum over points equals the number of points.
double constant_one(const int*, const double*) {
  ++evaluations;
  return 1.0;
}
// This one varies along a single axis and integrates to 1/2 over the unit cube, so unlike the
// constant it shows whether the points themselves are placed correctly.
double first_coordinate(const int*, const double* x) {
  ++evaluations;
  return x[0];
}

// The integrand comes last with a default, so a row can list the six numbers and get constant_one.
struct EngineCall {
  int ndim, mincalls, maxcalls, worklen;
  double abstol, reltol;
  tavolimbra_integrand integrand = constant_one;
};

struct EngineResult {
  int mincalls, status;
  double value, errest;
  bool work_unchanged;
};

// adapt_ on `work` (exactly worklen reals, or the given contents).
EngineResult engine(const EngineCall& c, std::vector<double> contents = {}) {
  // Without contents the store is zeroed and worklen long, or empty when worklen is zero or
  // negative. A row that passes contents has to give them worklen elements itself, since the
  // routine is told worklen and not the vector's length.
  if (contents.empty())
    contents.assign(c.worklen > 0 ? static_cast<std::size_t>(c.worklen) : 0, 0.0);
  Guarded<double> work(contents);
  Guarded<int> ndim{c.ndim}, mincalls{c.mincalls}, maxcalls{c.maxcalls}, worklen{c.worklen};
  Guarded<double> abstol{c.abstol}, reltol{c.reltol}, errest(1, -3.0), value(1, -3.0);
  Guarded<int> status(1, -3);
  // The counter is shared by both integrands and by other rows' calls, so it has to start from 0
  // right before the routine runs.
  evaluations = 0;
  adapt_(ndim.data(), mincalls.data(), maxcalls.data(), c.integrand, abstol.data(), reltol.data(),
         worklen.data(), work.data(), errest.data(), value.data(), status.data());
  EXPECT_TRUE(work.intact() && ndim.intact() && mincalls.intact() && maxcalls.intact() &&
              worklen.intact() && abstol.intact() && reltol.intact() && errest.intact() &&
              value.intact() && status.intact());
  // mincalls is missing from this check because it is an output as well. On a refusal for the
  // budget it reports the cost of one rule, and after a run it reports the evaluations made, which
  // is compared with the counter below.
  EXPECT_TRUE(ndim[0] == c.ndim && maxcalls[0] == c.maxcalls && worklen[0] == c.worklen);
  if (status[0] == 2) {
    EXPECT_EQ(evaluations, 0);
    EXPECT_TRUE(same_bits(value[0], -3.0) && same_bits(errest[0], -3.0))
        << "a refused call wrote value or errest";
  } else {
    EXPECT_EQ(mincalls[0], evaluations);
  }
  return {mincalls[0], status[0], value[0], errest[0], work.same_bits(contents)};
}

// The second argument is the count the refused call must report back: 21 for two dimensions, 9 for
// one. The store must also be bitwise as it was, so that a refused continuation does not spoil it.
void expect_engine_refused(const EngineResult& r, int mincalls) {
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.mincalls, mincalls);
  EXPECT_TRUE(r.work_unchanged);
}

// ---- The table ----------------------------------------------------------------------------

struct Case {
  // Together with input this becomes the test's name, so both may hold letters, digits and
  // underscores, and the pair has to be unique in the table. Several rows share a routine and
  // differ in input.
  const char* routine;
  const char* input;
  // A plain function pointer, which the lambdas convert to because they capture nothing.
  // Everything a check uses must be local to it or at namespace scope.
  void (*check)();
};

const Case cases[] = {
    // Univariate: no error channel; NaN passes through, the ends are fixed values.
    {"phi_", "nan_inf_huge_subnormal",
     [] {
       EXPECT_TRUE(std::isnan(call(phi_, nan)));
       EXPECT_EQ(call(phi_, -inf), 0.0);
       EXPECT_EQ(call(phi_, inf), 1.0);
       EXPECT_EQ(call(phi_, -1e300), 0.0);
       EXPECT_EQ(call(phi_, 1e300), 1.0);
       // At the smallest subnormal the exponential is 1 and the higher terms vanish, leaving the
       // ratio of the constant coefficients, exactly 0.5. The negative sign selects the
       // unreflected tail.
       EXPECT_EQ(call(phi_, -std::numeric_limits<double>::denorm_min()), 0.5);
     }},
    {"mvphi_", "nan_inf_huge",
     [] {
       EXPECT_TRUE(std::isnan(call(mvphi_, nan)));
       EXPECT_EQ(call(mvphi_, -inf), 0.0);
       EXPECT_EQ(call(mvphi_, inf), 1.0);
       // This zero arises differently from the one for -inf. Here x = 40/sqrt(2) is about 28.3,
       // inside the series range, and exp(-800) underflows, while infinite arguments skip the
       // series altogether.
       EXPECT_EQ(call(mvphi_, -40.0), 0.0);
       EXPECT_EQ(call(mvphi_, std::numeric_limits<double>::max()), 1.0);
     }},
    {"phinv_", "outside_0_1_nan_inf_subnormal",
     [] {
       // The value -9 marks a p at or below 0 and is not a lower bound of the results: the
       // smallest positive p further down gives about -38.5.
       EXPECT_EQ(call(phinv_, 0.0), -9.0);
       EXPECT_EQ(call(phinv_, -0.5), -9.0);
       EXPECT_EQ(call(phinv_, -inf), -9.0);
       EXPECT_EQ(call(phinv_, 1.0), 9.0);
       EXPECT_EQ(call(phinv_, 1.5), 9.0);
       EXPECT_EQ(call(phinv_, inf), 9.0);
       EXPECT_EQ(call(phinv_, nan), 9.0);
       const double tiny = call(phinv_, std::numeric_limits<double>::denorm_min());
       EXPECT_LT(tiny, -38.4);
       EXPECT_GT(tiny, -38.5);
     }},
    {"studnt_", "nu_not_positive_nan_inf_overflowing_t",
     [] {
       // Without a positive nu the t function hands over to the same routine that mvphi_ exports,
       // so equality to the last bit is expected, for a NaN t as well.
       for (int nu : {0, -5, INT_MIN})
         for (double t : {1.5, -inf, nan}) {
           const double normal = call(mvphi_, t);
           EXPECT_TRUE(same_bits(call(studnt_, nu, t), normal)) << nu << " " << t;
         }
       // For nu = 3 the final floor keeps a result that is greater than 0 and turns everything
       // else into 0, so NaN becomes 0. The closed forms for nu = 1 and 2 return before that
       // floor, which is why NaN survives in the next two checks.
       EXPECT_EQ(call(studnt_, 3, nan), 0.0);
       EXPECT_TRUE(std::isnan(call(studnt_, 1, nan)));
       EXPECT_TRUE(std::isnan(call(studnt_, 2, nan)));
       // Squaring 1e200 overflows, so such a t takes the same exit as an infinite one, and its
       // sign alone decides between 0 and 1. nu = 2 belongs to the group because its closed form
       // comes after the overflow test.
       for (int nu : {2, 3, 4, 7}) {
         EXPECT_EQ(call(studnt_, nu, inf), 1.0) << nu;
         EXPECT_EQ(call(studnt_, nu, -inf), 0.0) << nu;
         EXPECT_EQ(call(studnt_, nu, 1e200), 1.0) << nu;
         EXPECT_EQ(call(studnt_, nu, -1e200), 0.0) << nu;
       }
     }},
    {"mvstdt_", "nu_not_positive_nan_inf",
     [] {
       for (int nu : {0, -5, INT_MIN})
         EXPECT_TRUE(same_bits(call(mvstdt_, nu, -2.5), call(mvphi_, -2.5))) << nu;
       // In this version the floor replaces a result only if it is below 0. That comparison is
       // false for NaN, so it passes through, where studnt_ returns 0.
       EXPECT_TRUE(std::isnan(call(mvstdt_, 5, nan)));
       EXPECT_EQ(call(mvstdt_, 4, inf), 1.0);
       EXPECT_EQ(call(mvstdt_, 5, -1e200), 0.0);
     }},
    {"stdinv_", "p_outside_0_1_nan_nu_not_positive",
     [] {
       // The cut-off replaces an infinite quantile. For nu = 1 it is 1/(2e-16 * sqrt(2 pi)), about
       // 1.99e15. The sign comes from testing 2p < 1, which is false for NaN, so NaN yields the
       // positive end.
       EXPECT_DOUBLE_EQ(call(stdinv_, 1, 0.0), -1.9947114020071635e15);
       EXPECT_DOUBLE_EQ(call(stdinv_, 1, nan), 1.9947114020071635e15);
       EXPECT_DOUBLE_EQ(call(stdinv_, 2, -1.0), -call(stdinv_, 2, 2.0));
       // The cut-off shrinks quickly as nu grows, because of the power 2/nu in it: from 2e15 at nu
       // = 1 to 181552 at 3 and about 95.5 at 10.
       EXPECT_NEAR(call(stdinv_, 3, 2.0), 181551.75, 0.01);
       EXPECT_NEAR(call(stdinv_, 10, -inf), -95.4966, 1e-4);
       for (int nu : {0, -3, INT_MIN})
         for (double p : {0.3, 0.0, 1.0, nan})
           EXPECT_TRUE(same_bits(call(stdinv_, nu, p), call(phinv_, p))) << nu << " " << p;
       // Near the ends the starting value is returned, finite and of the right sign.
       const double far = call(stdinv_, 3, 1e-300);
       // The lower tail for nu = 3 falls like |t|^-3, so p = 1e-300 puts the quantile near -1e100.
       // The bound of -1e90 leaves ample room and still excludes a cut-off value.
       EXPECT_TRUE(std::isfinite(far) && far < -1e90);
     }},
    {"stdjac_", "nu_not_positive_huge_t",
     [] {
       for (int nu : {0, -4, INT_MIN})
         EXPECT_NEAR(call(stdjac_, nu, 1.0), 2.5066282746310002 * std::exp(0.5), 1e-15) << nu;
       // This call fills the one-entry cache for nu = 5. The call with nu = 0 in between must not
       // replace or use that entry, and the repeat has to give the same bits.
       const double before = call(stdjac_, 5, 0.3);
       call(stdjac_, 0, 2.0);
       EXPECT_TRUE(same_bits(call(stdjac_, 5, 0.3), before));
       // t*t overflows to infinity, and the power and the product keep it there: the reciprocal of
       // a vanishing density is +inf, not NaN.
       EXPECT_EQ(call(stdjac_, 3, 1e200), inf);
       EXPECT_TRUE(std::isnan(call(stdjac_, 3, nan)));
     }},

    // Bivariate normal: limits beyond 40 are exact, NaN passes through, |rho| > 1 is +-1.
    {"bvnu_", "nan_inf_huge_limits_rho_beyond_1",
     [] {
       EXPECT_TRUE(std::isnan(quadrant(bvnu_, nan, 0.0, 0.5)));
       EXPECT_TRUE(std::isnan(quadrant(bvnu_, 0.0, 0.0, nan)));
       EXPECT_EQ(quadrant(bvnu_, inf, 0.0, 0.5), 0.0);
       // X > 1e300 has probability 0 whatever the other limit is, so the huge negative k must not
       // bring the answer back to a positive number, even at a high correlation.
       EXPECT_EQ(quadrant(bvnu_, 1e300, -1e300, 0.95), 0.0);
       EXPECT_EQ(quadrant(bvnu_, -inf, -inf, 0.3), 1.0);
       // A limit of -inf removes its variable, and P(Y > 0.5) remains, which is the distribution
       // function at -0.5. The next check repeats this with a finite -1e4 and the larger
       // correlation 0.95.
       EXPECT_TRUE(same_bits(quadrant(bvnu_, -inf, 0.5, 0.3), call(phi_, -0.5)));
       EXPECT_TRUE(same_bits(quadrant(bvnu_, -1e4, 5.9, 0.95), call(phi_, -5.9)));
       // A rho beyond 1 in size is taken as the nearer end of the range, so 2 behaves as 1 and -7
       // as -1.
       EXPECT_TRUE(same_bits(quadrant(bvnu_, 0.3, 0.2, 2.0), quadrant(bvnu_, 0.3, 0.2, 1.0)));
       EXPECT_TRUE(same_bits(quadrant(bvnu_, 0.3, 0.2, -7.0), quadrant(bvnu_, 0.3, 0.2, -1.0)));
     }},
    {"mvbvu_", "nan_inf_huge_limits_rho_beyond_1",
     [] {
       EXPECT_TRUE(std::isnan(quadrant(mvbvu_, 0.0, nan, 0.5)));
       EXPECT_EQ(quadrant(mvbvu_, 0.0, inf, -0.5), 0.0);
       EXPECT_EQ(quadrant(mvbvu_, -inf, -1e200, 0.99), 1.0);
       // The reference is mvphi_ and not phi_. The two versions round differently, and each
       // bivariate routine has to match its own one-variable function bit for bit.
       EXPECT_TRUE(same_bits(quadrant(mvbvu_, -inf, 0.5, 0.3), call(mvphi_, -0.5)));
       EXPECT_TRUE(same_bits(quadrant(mvbvu_, 0.3, 0.2, 3.0), quadrant(mvbvu_, 0.3, 0.2, 1.0)));
     }},
    {"bvn_", "kinds_outside_0_to_2",
     [] {
       const auto f = bvn_;
       // The first variable is unbounded, so its limits are unreadable, and the result reduces to
       // the probability of [-0.5, 1.25] for the second. Its formation as a difference of two phi_
       // values is part of the expectation.
       const Pair a{{nan, -0.5}, {nan, 1.25}, {-1, 2}, 0.6};
       EXPECT_TRUE(same_bits(rectangle(f, a, Reads::by_kind), call(phi_, 1.25) - call(phi_, -0.5)));
       const Pair b{{nan, nan}, {nan, nan}, {-1, -7}, 0.6};
       EXPECT_EQ(rectangle(f, b, Reads::by_kind), 1.0);
       const Pair c{{nan, nan}, {nan, 0.75}, {INT_MIN, 0}, 0.6};
       EXPECT_TRUE(same_bits(rectangle(f, c, Reads::by_kind), call(phi_, 0.75)));
       // For bvn_ codes above 2 mean two-sided, so 5 and 3 must reproduce the result of 2 and 2 on
       // the same limits.
       const Pair five{{-0.5, 0.1}, {1.0, 2.0}, {5, 3}, -0.3};
       Pair two = five;
       two.kinds[0] = two.kinds[1] = 2;
       EXPECT_TRUE(
           same_bits(rectangle(f, five, Reads::by_kind), rectangle(f, two, Reads::by_kind)));
     }},
    {"mvbvn_", "kinds_outside_0_to_2",
     [] {
       // Unlike bvn_, this routine answers 1 as soon as one of the codes lies outside 0 to 2, even
       // if the other is regular, and it must do so without reading a single limit.
       for (const Pair& p : {Pair{{0, 0}, {1, 1}, {-1, 2}, 0.2}, Pair{{0, 0}, {1, 1}, {3, 0}, 0.2},
                             Pair{{0, 0}, {1, 1}, {INT_MAX, INT_MIN}, 0.2}})
         EXPECT_EQ(rectangle(mvbvn_, p, Reads::none), 1.0);
     }},
    {"mvbvtl_", "nu_not_positive_nan_inf_huge_rho_beyond_1",
     [] {
       // Without a positive nu the answer comes from the normal upper quadrant. By symmetry P(X <
       // 0.4, Y < -0.3) equals P(X > -0.4, Y > 0.3) at the same rho, so both limits change sign.
       for (int nu : {0, -7, INT_MIN})
         EXPECT_TRUE(same_bits(t_quadrant(nu, 0.4, -0.3, 0.5), quadrant(mvbvu_, -0.4, 0.3, 0.5)));
       EXPECT_TRUE(same_bits(t_quadrant(5, 0.4, -0.3, 1.5), t_quadrant(5, 0.4, -0.3, 1.0)));
       EXPECT_TRUE(same_bits(t_quadrant(5, 0.4, -0.3, -2.0), t_quadrant(5, 0.4, -0.3, -1.0)));
       EXPECT_EQ(t_quadrant(3, -inf, 0.5, 0.2), 0.0);
       EXPECT_EQ(t_quadrant(3, 0.5, -1e200, 0.2), 0.0);
       EXPECT_EQ(t_quadrant(4, inf, 1e300, 0.2), 1.0);
       // An infinite first limit drops that variable, and the one-variable t probability of
       // studnt_ remains.
       EXPECT_TRUE(same_bits(t_quadrant(3, inf, 0.5, 0.2), call(studnt_, 3, 0.5)));
       EXPECT_TRUE(std::isnan(t_quadrant(3, nan, 0.5, 0.2)));
       EXPECT_TRUE(std::isnan(t_quadrant(2, 0.5, 0.5, nan)));
     }},
    {"mvbvt_", "nu_not_positive_kinds_outside_0_to_2",
     [] {
       const Pair p{{-0.5, -1.0}, {1.0, 0.5}, {2, 2}, 0.3};
       for (int nu : {0, -3, INT_MIN})
         EXPECT_TRUE(same_bits(t_rectangle(mvbvt_, nu, p, Reads::by_kind),
                               rectangle(mvbvn_, p, Reads::by_kind)));
       // The valid nu = 4 shows that the code alone settles the answer: 1, with all four limits
       // unreadable, as in mvbvn_.
       for (const Pair& q : {Pair{{0, 0}, {1, 1}, {-1, 2}, 0.2}, Pair{{0, 0}, {1, 1}, {7, 1}, 0.2}})
         EXPECT_EQ(t_rectangle(mvbvt_, 4, q, Reads::none), 1.0);
     }},
    {"smvbvt_", "nu_negative_kind_negative",
     [] {
       for (const Pair& p :
            {Pair{{-0.5, -1.0}, {1.0, 0.5}, {2, 1}, 0.3}, Pair{{0, 0}, {1, 1}, {-1, 2}, 0.2}}) {
         Guarded<double> value(1, -3.0);
         // smvbvt_ must deliver through its first argument what mvbvt_ returns. With nu = -3 the
         // first pair goes through the normal fallback, and the second is settled by its negative
         // code.
         const double direct = t_rectangle(mvbvt_, -3, p, Reads::by_kind);
         Guarded<int> nu{-3};
         Guarded<double> lo{p.lower[0], p.lower[1]}, up{p.upper[0], p.upper[1]}, rho{p.rho};
         Guarded<int> kinds{p.kinds[0], p.kinds[1]};
         smvbvt_(value.data(), nu.data(), lo.data(), up.data(), kinds.data(), rho.data());
         EXPECT_TRUE(value.intact() && nu.intact() && lo.intact() && up.intact() &&
                     kinds.intact() && rho.intact());
         EXPECT_TRUE(same_bits(value[0], direct));
       }
     }},
    {"mvbvtc_", "kinds_outside_0_to_2_by_parity",
     [] {
       // Code 3 is odd and acts as 1, and -2 is even and acts as 0, so this pair must match the
       // regular one below. The NaN limits sit exactly where parity says nothing is read.
       const Pair odd_even{{0.25, nan}, {nan, 0.5}, {3, -2}, -0.4};
       const Pair one_zero{{0.25, nan}, {nan, 0.5}, {1, 0}, -0.4};
       EXPECT_TRUE(same_bits(t_rectangle(mvbvtc_, 5, odd_even, Reads::by_parity),
                             t_rectangle(mvbvtc_, 5, one_zero, Reads::by_parity)));
       EXPECT_TRUE(same_bits(t_rectangle(mvbvtc_, 0, odd_even, Reads::by_parity),
                             t_rectangle(mvbvtc_, 0, one_zero, Reads::by_parity)));
     }},

    {"bvn_mvbvn_mvbvt_smvbvt_", "empty_intervals",
     [] {
       // Reversed and equal limits of a two-sided variable, with the other variable of any
       // listed kind: exactly 0 from every rectangle routine (bvn_ also for codes above 2).
       for (int other = 0; other <= 2; ++other)
         for (const double lower : {1.5, 0.25})
           for (int i = 0; i < 2; ++i) {
             // Both variables start with the interval [-0.5, 0.75]. Then variable i becomes
             // two-sided with upper limit 0.25 and lower limit 1.5 (reversed) or 0.25 (equal), so
             // each position is tried with both shapes.
             Pair p{{-0.5, -0.5}, {0.75, 0.75}, {other, other}, 0.6};
             p.kinds[i] = 2;
             p.lower[i] = lower;
             p.upper[i] = 0.25;
             EXPECT_TRUE(same_bits(rectangle(bvn_, p, Reads::by_kind), 0.0)) << other << i;
             EXPECT_TRUE(same_bits(rectangle(mvbvn_, p, Reads::by_kind), 0.0)) << other << i;
             for (int nu : {1, 4, 0}) {
               EXPECT_TRUE(same_bits(t_rectangle(mvbvt_, nu, p, Reads::by_kind), 0.0)) << nu;
               Guarded<double> value(1, -3.0);
               Guarded<int> n{nu};
               smvbvt_(value.data(), n.data(), p.lower, p.upper, p.kinds, &p.rho);
               EXPECT_TRUE(value.intact() && same_bits(value[0], 0.0));
             }
           }
       const Pair five{{1.0, -0.5}, {-1.0, 0.5}, {5, 2}, 0.3};
       EXPECT_TRUE(same_bits(rectangle(bvn_, five, Reads::by_kind), 0.0));
     }},
    {"mvbvtc_", "empty_intervals",
     [] {
       // An empty interval leaves the whole line outside it: the outer probability is the
       // other variable's outside probability, 1 when both are empty.
       for (int nu : {3, 0}) {
         // The one-variable distribution function that belongs to the nu under test, with the same
         // switch to the normal at nu < 1 that the t routines make.
         const auto below = [nu](double x) {
           return nu < 1 ? call(mvphi_, x) : call(studnt_, nu, x);
         };
         const Pair both{{1.0, 0.5}, {-1.0, 0.5}, {2, 2}, 0.4};
         EXPECT_EQ(t_rectangle(mvbvtc_, nu, both, Reads::by_parity), 1.0);
         const Pair first{{1.0, -0.5}, {-1.0, 0.75}, {2, 2}, 0.4};
         // The second variable lies outside [-0.5, 0.75] with probability T(-0.5) + (1 - T(0.75)).
         // By symmetry the second part is T(-0.75), and the bitwise comparison needs it in that
         // form.
         EXPECT_TRUE(same_bits(t_rectangle(mvbvtc_, nu, first, Reads::by_parity),
                               below(-0.5) + below(-0.75)));
         const Pair second{{nan, 0.5}, {0.25, 0.5}, {0, 2}, -0.4};
         // The first variable has an upper limit of 0.25 only, so outside means above it, with
         // probability T(-0.25). The empty interval is now in second place, which checks the other
         // position.
         EXPECT_TRUE(same_bits(t_rectangle(mvbvtc_, nu, second, Reads::by_parity), below(-0.25)));
       }
     }},

    // Preparation.
    {"limits_", "kinds_outside_0_to_2_unread_and_nan_limits",
     [] {
       // A negative code gives the whole line, 0 to 1. Neither end exists in memory here, so a
       // routine that looked at a limit before the code would fault.
       const Ends none = ends(false, 0, -7, nan, nan);
       EXPECT_TRUE(none.plow == 0.0 && none.phigh == 1.0);
       EXPECT_TRUE(ends(false, 0, INT_MIN, nan, nan).phigh == 1.0);
       const Ends upper_only = ends(false, 0, 0, nan, 0.75);
       EXPECT_TRUE(upper_only.plow == 0.0 && same_bits(upper_only.phigh, call(phi_, 0.75)));
       const Ends five = ends(false, 0, 5, -0.5, 0.75);
       EXPECT_TRUE(same_bits(five.plow, call(phi_, -0.5)) &&
                   same_bits(five.phigh, call(phi_, 0.75)));
       // A NaN limit that is read reaches its own output and leaves the other one alone: plow is
       // NaN, and phigh stays 1 because kind 1 has no upper limit.
       const Ends nan_lower = ends(false, 0, 1, nan, nan);
       EXPECT_TRUE(std::isnan(nan_lower.plow) && nan_lower.phigh == 1.0);
       const Ends infinite = ends(false, 0, 2, -inf, inf);
       EXPECT_TRUE(infinite.plow == 0.0 && infinite.phigh == 1.0);
     }},
    {"mvtlms_", "nu_not_positive_kinds_outside_0_to_2",
     [] {
       for (int nu : {0, -2, INT_MIN}) {
         // For nu below 1 the t version must agree bitwise with limits_, so a t problem without
         // degrees of freedom is prepared as a normal one.
         const Ends t = ends(true, nu, 2, -0.5, 0.75), n = ends(false, 0, 2, -0.5, 0.75);
         EXPECT_TRUE(same_bits(t.plow, n.plow) && same_bits(t.phigh, n.phigh)) << nu;
       }
       const Ends none = ends(true, 3, -1, nan, nan);
       EXPECT_TRUE(none.plow == 0.0 && none.phigh == 1.0);
       const Ends three = ends(true, 3, 3, -0.5, 0.75);
       EXPECT_TRUE(same_bits(three.plow, call(studnt_, 3, -0.5)) &&
                   same_bits(three.phigh, call(studnt_, 3, 0.75)));
       const Ends infinite = ends(true, 4, 2, -inf, inf);
       EXPECT_TRUE(infinite.plow == 0.0 && infinite.phigh == 1.0);
     }},
    {"rcswap_", "positions_outside_1_i_j_n",
     [] {
       struct Positions {
         int i, j, n;
       };
       // A swap needs 1 <= i <= j <= n. The rows break this by an i of 0, a j past n, a reversed
       // order, negative positions and an n of 0. In the last one j <= n holds, so i alone must
       // stop a call that claims far more variables than the arrays have.
       for (const Positions& ijn :
            {Positions{0, 2, 3}, Positions{2, 4, 3}, Positions{3, 1, 3}, Positions{-1, -1, 3},
             Positions{1, 1, 0}, Positions{INT_MIN, INT_MAX, INT_MAX}}) {
         const std::vector<double> lo{1, 2, 3}, up{4, 5, 6}, chol{1, 2, 3, 4, 5, 6};
         const std::vector<int> kinds{0, 1, 2};
         Guarded<double> glo(lo), gup(up), gchol(chol);
         Guarded<int> gk(kinds), gi{ijn.i}, gj{ijn.j}, gn{ijn.n};
         rcswap_(gi.data(), gj.data(), glo.data(), gup.data(), gk.data(), gn.data(), gchol.data());
         EXPECT_TRUE(glo.intact() && gup.intact() && gchol.intact() && gk.intact() && gi.intact() &&
                     gj.intact() && gn.intact());
         EXPECT_TRUE(glo.same_bits(lo) && gup.same_bits(up) && gchol.same_bits(chol) &&
                     gk.same_bits(kinds))
             << ijn.i << " " << ijn.j << " " << ijn.n;
       }
     }},
    {"ncvsrt_", "n_above_what_a_sorting_call_takes",
     [] {
       // Above 1000 variables nothing is read (the arrays here hold nothing) or prepared.
       for (bool t : {false, true})
         for (int n : {1001, 46341, INT_MAX - 1, INT_MAX}) {
           // The inputs and work arrays hold no elements, so the size has to be judged before any
           // of them is touched. ninf, plow and phigh are real outputs and are expected to be
           // written.
           Guarded<int> gn{n}, gnu{3}, ninf(1, -9), kinds(0), tkinds(0);
           Guarded<double> lower(0), upper(0), corr(0), work(0), tlower(0), tupper(0), chol(0),
               plow(1, -9.0), phigh(1, -9.0);
           if (t)
             mvtsrt_(gn.data(), gnu.data(), lower.data(), upper.data(), corr.data(), kinds.data(),
                     work.data(), ninf.data(), tlower.data(), tupper.data(), tkinds.data(),
                     chol.data(), plow.data(), phigh.data());
           else
             ncvsrt_(gn.data(), lower.data(), upper.data(), corr.data(), kinds.data(), work.data(),
                     ninf.data(), tlower.data(), tupper.data(), tkinds.data(), chol.data(),
                     plow.data(), phigh.data());
           EXPECT_TRUE(ninf.intact() && plow.intact() && phigh.intact() && chol.intact());
           EXPECT_EQ(ninf[0], 0) << n;
           EXPECT_TRUE(std::isnan(plow[0]) && std::isnan(phigh[0])) << n;
         }
       // At the cap a problem is still prepared: every variable unbounded is counted.
       Problem wide{1000, std::vector<double>(1000, 0.0), std::vector<double>(1000, 1.0),
                    std::vector<double>(1000 * 999 / 2, 0.0), std::vector<int>(1000, -1)};
       EXPECT_EQ(sort(false, 0, wide).ninf, 1000);
     }},
    {"ncvsrt_", "n_not_positive_all_unbounded_kinds_above_2_correlation_beyond_1",
     [] {
       for (int n : {0, -5, INT_MIN}) {
         const Sorted r = sort(false, 0, Problem{n, {}, {}, {}, {}});
         // A size of zero or less counts no unbounded variables and leaves plow and phigh
         // untouched. A size above the cap differs: it sets both to NaN.
         EXPECT_EQ(r.ninf, 0);
         EXPECT_TRUE(r.plow == -9.0 && r.phigh == -9.0) << "plow, phigh written";
       }
       Problem none = three(-1);
       none.kinds = {-1, -7, INT_MIN};
       const Sorted r = sort(false, 0, none);
       EXPECT_EQ(r.ninf, 3);
       // With all variables unbounded there is no first interval, so plow and phigh keep their
       // starting values, and a caller has to test ninf == n before using them.
       EXPECT_TRUE(r.plow == -9.0 && r.phigh == -9.0);
       expect_same(sort(false, 0, three(5)), sort(false, 0, three(2)));
       // A correlation of 2 leaves the second variable without conditional variance.
       const Sorted beyond = sort(false, 0, Problem{2, {-1, -1}, {1, 1}, {2.0}, {2, 2}});
       // Element 2 is the diagonal entry of the second row. The variance left after the first
       // variable is 1 - 2*2 = -3, which must end as 0 and not as the root of a negative number.
       // The NaN correlation below has to end the same way.
       EXPECT_EQ(beyond.chol[2], 0.0);
       const Sorted undefined = sort(false, 0, Problem{2, {-1, -1}, {1, 1}, {nan}, {2, 2}});
       EXPECT_EQ(undefined.chol[2], 0.0);
     }},
    {"mvtsrt_", "n_not_positive_nu_not_positive_nu_beyond_integers",
     [] {
       for (int n : {0, -1}) EXPECT_EQ(sort(true, 4, Problem{n, {}, {}, {}, {}}).ninf, 0);
       for (int nu : {0, -3, INT_MIN})
         expect_same(sort(true, nu, three(2)), sort(false, 0, three(2)));
       // This nu is so close to the top of int that adding 2 to it would overflow. The sort
       // reports that with NaN in plow and phigh, where nu of zero or less is accepted and treated
       // as normal.
       const Sorted big = sort(true, INT_MAX - 1, three(2));
       EXPECT_TRUE(std::isnan(big.plow) && std::isnan(big.phigh));
       expect_same(sort(true, 6, three(4)), sort(true, 6, three(2)));
     }},

    // Integrand entries.
    {"mvnnit_", "n_above_capacity",
     [] {
       Problem p{101, std::vector<double>(101, 0.0), std::vector<double>(101, 1.0),
                 std::vector<double>(5050, 0.0), std::vector<int>(101, 2)};
       // Passing false makes all input arrays unreadable, so the refusal must rest on n = 101
       // alone.
       const Sorted r = init(false, 0, p, false);
       EXPECT_EQ(r.ninf, 0);
       EXPECT_TRUE(std::isnan(r.plow) && std::isnan(r.phigh));
       // A refused preparation must also leave the stored problem unusable: the integrand answers
       // NaN instead of a number that belongs to some earlier problem.
       EXPECT_TRUE(std::isnan(evaluate(false, 2, {0.5, 0.5})));
     }},
    {"mvnfnc_", "ndim_above_99",
     [] {
       init(false, 0, three(2), true);
       // The stored problem is a valid one, so the NaN comes from ndim alone. In the second call
       // ndim is INT_MAX with a single real supplied, so the check has to come before the point is
       // read.
       EXPECT_TRUE(std::isnan(evaluate(false, 100, std::vector<double>(100, 0.5))));
       EXPECT_TRUE(std::isnan(evaluate(false, INT_MAX, {0.5})));
     }},
    {"mvtnit_", "n_above_capacity_nu_not_positive_nu_beyond_integers",
     [] {
       Problem p{21, std::vector<double>(21, 0.0), std::vector<double>(21, 1.0),
                 std::vector<double>(210, 0.0), std::vector<int>(21, 2)};
       const Sorted r = init(true, 3, p, false);
       EXPECT_EQ(r.ninf, 0);
       EXPECT_TRUE(std::isnan(r.plow) && std::isnan(r.phigh));
       EXPECT_TRUE(std::isnan(evaluate(true, 2, {0.5, 0.5})));
       // nu = INT_MAX is refused although n and the arrays are in order, and here too the
       // integrand afterwards gives NaN.
       const Sorted big = init(true, INT_MAX, three(2), true);
       EXPECT_TRUE(std::isnan(big.plow) && std::isnan(big.phigh));
       EXPECT_TRUE(std::isnan(evaluate(true, 2, {0.5, 0.5})));
       // Below one degree of freedom the pair is the normal one.
       init(true, 0, three(2), true);
       init(false, 0, three(2), true);
       // The two families keep separate state, so both can be prepared first and evaluated
       // afterwards at the same point.
       EXPECT_TRUE(same_bits(evaluate(true, 2, {0.25, 0.75}), evaluate(false, 2, {0.25, 0.75})));
     }},
    {"mvnnit_mvtnit_", "empty_intervals",
     [] {
       // A reversed interval makes the problem one variable of probability 0 (ninf = n - 1,
       // plow = phigh = 0) and the integrand 0 everywhere; equal limits are prepared as any
       // interval, first with plow = phigh, which gives the integrand 0 as well.
       Problem reversed = three(2), point = three(2);
       // The second interval was [-0.5, 1.5] and becomes reversed, [2, 1.5]. On the next line the
       // third one, [0, 2], shrinks to the single point 0.
       reversed.lower[1] = 2.0;
       point.upper[2] = point.lower[2];
       for (bool t : {false, true}) {
         const Sorted r = init(t, 5, reversed, true);
         // Three variables less the one that is kept gives 2. Code that derives the number of
         // integration variables from n and ninf thus sees a problem of a single variable.
         EXPECT_EQ(r.ninf, 2);
         EXPECT_TRUE(same_bits(r.plow, 0.0) && same_bits(r.phigh, 0.0));
         for (const double x : {0.0, 0.3, 1.0})
           EXPECT_TRUE(same_bits(evaluate(t, 2, {x, 0.5}), 0.0)) << t << " " << x;
         // Here ninf stays 0, which sets a point interval apart from a reversed one. The zero
         // integrand follows from plow = phigh, a first factor of width 0.
         const Sorted p = init(t, 5, point, true);
         EXPECT_TRUE(p.ninf == 0 && same_bits(p.plow, p.phigh));
         for (const double x : {0.0, 0.3, 1.0})
           EXPECT_TRUE(same_bits(evaluate(t, 2, {x, 0.5}), 0.0)) << t << " " << x;
       }
     }},
    {"fncmvt_", "ndim_above_19",
     [] {
       init(true, 4, three(2), true);
       EXPECT_TRUE(std::isnan(evaluate(true, 20, std::vector<double>(20, 0.5))));
       EXPECT_TRUE(std::isnan(evaluate(true, INT_MAX, {0.5})));
     }},

    // Cubature. r(ndim) = 9 evaluations for ndim 1, 21 for 2, 39 for 3.
    {"adapt_", "ndim_worklen_budgets_out_of_range",
     [] {
       for (int ndim : {0, -3, INT_MIN})
         expect_engine_refused(engine({ndim, 0, 1000, 100, 1e-3, 0.0}), 0);
       // For dimensions this large the call reports INT_MAX as the cost of one rule, the largest
       // count an int can hold, and refuses even though the budget is INT_MAX as well.
       expect_engine_refused(engine({23171, 0, INT_MAX, 50, 1e-3, 0.0}), INT_MAX);
       expect_engine_refused(engine({INT_MAX, 0, INT_MAX, 50, 1e-3, 0.0}), INT_MAX);
       expect_engine_refused(engine({1, 0, 1000, 37, 1e-3, 0.0}), 9);  // minimum 38
       expect_engine_refused(engine({2, 0, 1000, INT_MIN, 1e-3, 0.0}), 21);
       // One rule in two dimensions takes 21 evaluations, so a budget of 20 misses by one. The
       // refusal reports 21, which tells the caller the smallest budget to ask for.
       expect_engine_refused(engine({2, 0, 20, 1000, 1e-3, 0.0}), 21);
       expect_engine_refused(engine({2, 0, INT_MIN, 1000, 1e-3, 0.0}), 21);
       // Here the budget would pay for two rules, but the requested minimum of 100 exceeds the
       // maximum of 50. The next row repeats this at the top of the int range, where the two
       // differ by 1.
       expect_engine_refused(engine({2, 100, 50, 1000, 1e-3, 0.0}), 21);
       expect_engine_refused(engine({2, INT_MAX, INT_MAX - 1, 1000, 1e-3, 0.0}), 21);
       EngineCall null_integrand{2, 0, 1000, 1000, 1e-3, 0.0};
       null_integrand.integrand = nullptr;
       EXPECT_EQ(engine(null_integrand).status, 2);
     }},
    {"adapt_", "tolerances_nan_negative_zero_budget_huge",
     [] {
       // A NaN tolerance is refused like a budget out of range (value and errest unwritten).
       for (const auto& [abstol, reltol] :
            {std::pair{nan, nan}, std::pair{nan, 1e-3}, std::pair{1e-3, nan}})
         expect_engine_refused(engine({2, 0, 1000, 1000, abstol, reltol}), 21);
       // A negative or zero target is never met by a nonzero error: the budget ends the call.
       EngineCall negative{2, 0, 2000, 1000, -1.0, -1.0};
       // The counts and the value are checked on an integrand that is not constant. Its exact
       // integral is 1/2, and running out of budget must not harm that value.
       negative.integrand = first_coordinate;
       const EngineResult b = engine(negative);
       EXPECT_EQ(b.status, 1);
       // The count may pass the budget of 2000 by at most 18, so a caller cannot treat maxcalls as
       // an exact ceiling.
       EXPECT_LE(b.mincalls, 2000 + 2 * 9);
       EXPECT_NEAR(b.value, 0.5, 1e-12);
       const EngineResult c = engine({2, 0, INT_MAX, 1000, 1e-3, 0.0});
       EXPECT_EQ(c.status, 0);
       // One rule costs 21 evaluations and 9 more are counted, even though the constant integrand
       // is integrated at once. The huge budget must not lead to further work.
       EXPECT_EQ(c.mincalls, 21 + 9);
     }},
    {"adapt_", "continuation_of_a_store_it_did_not_write",
     [] {
       // A negative mincalls asks to continue from the regions already in work, so the contents of
       // work are input here and need checking before use.
       const EngineCall go_on{2, -1, 1000, 200, 1e-3, 0.0};
       // Zeroed work holds an empty store: value 0, errest 0, nothing evaluated.
       const EngineResult empty = engine(go_on);
       EXPECT_EQ(empty.status, 0);
       EXPECT_TRUE(empty.value == 0.0 && empty.errest == 0.0 && empty.mincalls == 0);
       // Even a negative tolerance is met by that zero error: the target is at least
       // reltol * |0| = 0.
       EngineCall negative = go_on;
       negative.abstol = negative.reltol = -1.0;
       EXPECT_EQ(engine(negative).status, 0);
       std::vector<double> w(200, 0.0);
       for (double count : {nan, -1.0, 1e9, inf}) {
         // The last real of work holds the number of stored regions. As a double it can be NaN,
         // negative, infinite or larger than the store, and these have to be refused before a
         // conversion to int.
         w.back() = count;
         expect_engine_refused(engine(go_on, w), 21);
       }
       // One region whose heap entry names region 7, then one with a mesh of 0.5.
       const int m = (200 - 6 * (2 + 4) - 7 * 2) / (3 * 2 + 3);
       // For 200 reals and two dimensions m = (200 - 36 - 14)/9 = 16 regions fit. The heap then
       // starts at 2m = 32, the lower corners at 3m = 48, the upper corners at 80 and the meshes
       // at 112. These offsets repeat the routine's own layout and must change with it.
       w.assign(200, 0.0);
       w.back() = 1.0;
       w[2 * m] = 7.0;
       expect_engine_refused(engine(go_on, w), 21);
       w[2 * m] = 1.0;
       w[3 * m] = 0.0, w[3 * m + 1] = 0.0;                  // lower corner
       w[3 * m + 2 * m] = 1.0, w[3 * m + 2 * m + 1] = 1.0;  // upper corner
       w[3 * m + 4 * m] = 0.5, w[3 * m + 4 * m + 1] = 1.0;  // meshes
       expect_engine_refused(engine(go_on, w), 21);
       // The mesh is put back to a valid value first, so that the corner changed next is the sole
       // reason for the refusal.
       w[3 * m + 4 * m] = 1.0;
       w[3 * m + 2 * m] = 2.0;  // upper corner outside the cube
       expect_engine_refused(engine(go_on, w), 21);
     }},
    {"adbase_", "sizes_that_do_not_fit",
     [] {
       struct Sizes {
         int ndim, rulecalls, rulelen, maxregions, mincalls;
         tavolimbra_integrand integrand;
       };
       // Starting from the consistent sizes 2, 21, 6 and 4, the rows spoil one thing at a time:
       // the dimension, the rule length, the rule cost, the number of regions and the integrand.
       // The last row asks for a continuation whose heap entries of 0 name no region, as regions
       // count from 1.
       for (const Sizes& z :
            {Sizes{0, 9, 5, 4, 0, constant_one}, Sizes{2, 21, 5, 4, 0, constant_one},
             Sizes{2, 20, 6, 4, 0, constant_one}, Sizes{2, 21, 6, 0, 0, constant_one},
             Sizes{2, 21, 6, 4, 0, nullptr}, Sizes{2, 21, 6, 4, -1, constant_one}}) {
         // The arrays get at least one element for sizes of 0, so the checks afterwards have
         // something to compare.
         const std::size_t n = z.ndim > 0 ? z.ndim : 1, m = z.maxregions > 0 ? z.maxregions : 1;
         Guarded<double> regerrors(m), regvalues(m), heap(m), lowers(n * m), uppers(n * m),
             meshes(n * m), weights(24), generators(6 * n), lower(n), upper(n), width(n), mesh(n),
             work(2 * n), errest(1, -3.0), value(1, -3.0);
         // The continuation row names 3 regions in a store of 4 whose heap is all zeros.
         Guarded<int> ndim{z.ndim}, mincalls{z.mincalls}, maxcalls{1000}, nregions{3},
             maxregions{z.maxregions}, rulecalls{z.rulecalls}, rulelen{z.rulelen}, status(1, -3);
         Guarded<double> abstol{1e-3}, reltol{0.0};
         evaluations = 0;
         adbase_(ndim.data(), mincalls.data(), maxcalls.data(), z.integrand, abstol.data(),
                 reltol.data(), errest.data(), value.data(), nregions.data(), maxregions.data(),
                 rulecalls.data(), rulelen.data(), regerrors.data(), regvalues.data(), heap.data(),
                 lowers.data(), uppers.data(), meshes.data(), weights.data(), generators.data(),
                 lower.data(), upper.data(), width.data(), mesh.data(), work.data(), status.data());
         EXPECT_EQ(status[0], 2) << z.ndim << " " << z.rulelen << " " << z.maxregions;
         EXPECT_EQ(evaluations, 0);
         EXPECT_TRUE(same_bits(value[0], -3.0) && same_bits(errest[0], -3.0));
         // All arrays started at zero and must still be zero, work space included, while errest
         // and value must keep their -3. A refusal has to happen before the routine touches its
         // store.
         for (auto* g : {&regerrors, &regvalues, &heap, &lowers, &uppers, &meshes, &weights,
                         &generators, &lower, &upper, &width, &mesh, &work, &errest, &value})
           EXPECT_TRUE(g->intact() && g->same_bits(std::vector<double>(
                                          g->size(), g == &errest || g == &value ? -3.0 : 0.0)));
       }
     }},
    {"trestr_", "pointer_count_or_heap_entries_out_of_range",
     [] {
       struct Heap {
         int pointer, nregions;
         std::vector<double> heap;
       };
       const std::vector<double> errors{0.5, 0.25, 0.75};
       // The first three rows have a pointer of 0, one past the count, and a negative count. The
       // others hold a heap entry that is NaN, names region 9 of 3, or is the fraction 1.5.
       // Entries are doubles used as region numbers, so each must be a whole number from 1 to the
       // count.
       for (const Heap& h :
            {Heap{0, 3, {1, 2, 3}}, Heap{4, 3, {1, 2, 3}}, Heap{-1, -1, {}},
             Heap{3, 3, {1, nan, 3}}, Heap{3, 3, {1, 9, 3}}, Heap{1, 3, {1, 2, 1.5}}}) {
         Guarded<int> p{h.pointer}, n{h.nregions};
         Guarded<double> heap(h.heap), err(errors);
         trestr_(p.data(), n.data(), heap.data(), err.data());
         EXPECT_TRUE(p.intact() && n.intact() && heap.intact() && err.intact());
         EXPECT_TRUE(heap.same_bits(h.heap) && err.same_bits(errors)) << h.pointer;
       }
     }},
    {"bsinit_", "ndim_or_rulelen_that_do_not_fit",
     [] {
       struct Sizes {
         int ndim, rulelen;
       };
       for (const Sizes& z :
            {Sizes{0, 6}, Sizes{-2, 6}, Sizes{1, 6}, Sizes{2, 5}, Sizes{3, 7}, Sizes{23171, 6}}) {
         // The arrays are filled with 7, so a partial write of weights or generators is visible
         // even if the routine stops later.
         const std::vector<double> w(28, 7.0), g(40, 7.0);
         Guarded<double> weights(w), generators(g);
         Guarded<int> ndim{z.ndim}, rulelen{z.rulelen};
         bsinit_(ndim.data(), weights.data(), rulelen.data(), generators.data());
         EXPECT_TRUE(weights.intact() && generators.intact() && ndim.intact() && rulelen.intact());
         EXPECT_TRUE(weights.same_bits(w) && generators.same_bits(g)) << z.ndim << " " << z.rulelen;
       }
     }},
    {"rulnrm_", "fewer_than_two_rules",
     [] {
       for (int nnull : {1, 0, -4, INT_MIN}) {
         // With one rule there are six weights that must stay at 0.5. With fewer there is no
         // weight to read, so the block is empty.
         const std::vector<double> w(nnull == 1 ? 6 : 0, 0.5);
         const std::vector<int> points{1, 4, 4, 4, 4, 4};
         Guarded<double> weights(w), rulecon{2.0};
         Guarded<int> rulelen{6}, null{nnull}, rulepoints(points);
         rulnrm_(rulelen.data(), null.data(), rulepoints.data(), weights.data(), rulecon.data());
         EXPECT_TRUE(weights.intact() && weights.same_bits(w) && rulepoints.intact() &&
                     rulepoints.same_bits(points));
       }
     }},
    {"fulsum_", "ndim_not_positive_nan_component_unordered_null_integrand",
     [] {
       // Runs one sum with guarded arguments and can hand back the generator as the routine left
       // it, since fulsum_ may reorder it in place. A refusal shows as NaN together with an
       // evaluation count of 0.
       const auto sum = [](int ndim, std::vector<double> g, tavolimbra_integrand f,
                           std::vector<double>* after) {
         const std::size_t n = ndim > 0 ? ndim : 0;
         Guarded<int> gd{ndim};
         Guarded<double> center(n, 0.5), width(n, 0.25), point(n), gen(g);
         evaluations = 0;
         const double r =
             fulsum_(gd.data(), center.data(), width.data(), point.data(), gen.data(), f);
         EXPECT_TRUE(gd.intact() && center.intact() && width.intact() && point.intact() &&
                     gen.intact());
         if (after) *after = gen.values();
         return r;
       };
       for (int ndim : {0, -1, INT_MIN}) {
         EXPECT_TRUE(std::isnan(sum(ndim, {}, constant_one, nullptr)));
         EXPECT_EQ(evaluations, 0);
       }
       std::vector<double> after;
       EXPECT_TRUE(std::isnan(sum(2, {0.5, nan}, constant_one, &after)));
       EXPECT_EQ(evaluations, 0);
       // A generator with a NaN cannot be ordered, so it must come back in its original order with
       // nothing evaluated.
       EXPECT_TRUE(Guarded<double>(after).same_bits({0.5, nan}));
       EXPECT_TRUE(std::isnan(sum(2, {0.5, 0.0}, nullptr, nullptr)));
       const double ordered = sum(2, {0.9, 0.3}, first_coordinate, nullptr);
       // An unordered generator is sorted into descending order in the caller's array, {0.3, 0.9}
       // becoming {0.9, 0.3}, before summing. The same points are then visited in the same order,
       // hence the equal bits.
       EXPECT_TRUE(same_bits(sum(2, {0.3, 0.9}, first_coordinate, &after), ordered));
       EXPECT_TRUE(after == (std::vector<double>{0.9, 0.3}));
     }},
    {"fulsum_", "more_points_than_a_call_may_evaluate",
     [] {
       // k distinct non-zero components give k! 2^k points: 3.7e9 for k = 10 and 5e13 for
       // 13 are refused; many equal components keep the count small.
       std::vector<double> distinct13(13), distinct10(10), pair13(13, 0.0);
       for (int i = 0; i < 13; ++i) distinct13[i] = 0.9 - 0.05 * i;
       for (int i = 0; i < 10; ++i) distinct10[i] = 0.9 - 0.05 * i;
       // Two equal components among 13 can be placed in 78 ways with 4 sign patterns each, 312
       // points in all. The dimension matches distinct13, so the point count and not the dimension
       // must decide the refusal.
       pair13[0] = pair13[1] = 0.5;
       struct Row {
         std::vector<double> generator;
         long calls;
       };
       for (const Row& row : {Row{distinct13, 0}, Row{distinct10, 0}, Row{pair13, 78 * 4}}) {
         const int n = static_cast<int>(row.generator.size());
         Guarded<int> gd{n};
         Guarded<double> center(n, 0.5), width(n, 0.25), point(n), gen(row.generator);
         evaluations = 0;
         const double r = fulsum_(gd.data(), center.data(), width.data(), point.data(), gen.data(),
                                  constant_one);
         EXPECT_TRUE(gen.intact() && point.intact());
         EXPECT_EQ(evaluations, row.calls) << n;
         EXPECT_EQ(std::isnan(r), row.calls == 0) << n;
         if (row.calls > 0) {
           // Each point contributes 1, so the sum equals the number of calls exactly.
           EXPECT_EQ(r, static_cast<double>(row.calls));
         }
       }
     }},
    {"basrul_", "ndim_out_of_range_widths_that_do_not_move",
     [] {
       Guarded<int> two{2}, six{6};
       Guarded<double> weights(24), generators(12);
       // basrul_ takes its weights and generators from the caller, so they have to be filled
       // before the lambda below is used. They are made for two dimensions, which is why the other
       // dimensions tried here must be refused.
       bsinit_(two.data(), weights.data(), six.data(), generators.data());
       const auto rule = [&](int ndim, double width, tavolimbra_integrand f) {
         const std::size_t n = ndim > 0 ? ndim : 0;
         Guarded<int> gd{ndim}, len{6};
         Guarded<double> lower(n, 0.0), upper(n, 1.0), w(n, width), center(n), point(n),
             error(1, -3.0), value(1, -3.0);
         evaluations = 0;
         basrul_(gd.data(), lower.data(), upper.data(), w.data(), f, weights.data(), len.data(),
                 generators.data(), center.data(), point.data(), error.data(), value.data());
         EXPECT_TRUE(gd.intact() && lower.intact() && upper.intact() && w.intact() &&
                     center.intact() && point.intact() && error.intact() && value.intact());
         return std::vector<double>{error[0], value[0]};
       };
       for (int ndim : {0, -2, 1025}) {
         const auto r = rule(ndim, 0.5, constant_one);
         EXPECT_TRUE(std::isnan(r[0]) && std::isnan(r[1]));
         EXPECT_EQ(evaluations, 0);
       }
       const auto none = rule(2, 0.5, nullptr);
       EXPECT_TRUE(std::isnan(none[0]) && std::isnan(none[1]));
       for (double width : {0.0, -0.25}) {
         rule(2, width, constant_one);
         // A half-width of zero or less cannot advance through the region, so the routine must
         // settle for a single application of the rule instead of looping.
         EXPECT_EQ(evaluations, 21) << width;  // one piece
       }
       // Half-widths that are not finite, or whose double overflows, evaluate nothing; so
       // does a region of more than 2^31 - 1 evaluations (here an infinite upper corner).
       for (double width : {nan, inf, -inf, 1e308}) {
         const auto r = rule(2, width, constant_one);
         EXPECT_TRUE(std::isnan(r[0]) && std::isnan(r[1])) << width;
         EXPECT_EQ(evaluations, 0) << width;
       }
     }},
    {"basrul_", "regions_of_more_pieces_than_a_call_may_evaluate",
     [] {
       Guarded<int> two{2}, six{6};
       Guarded<double> weights(24), generators(12);
       bsinit_(two.data(), weights.data(), six.data(), generators.data());
       // 21 evaluations per piece: 102261126 pieces fit 2^31 - 1, 102261127 do not.
       for (const auto& [upper, calls] : {std::pair{1000.0, 21000}, std::pair{102261127.0, 0},
                                          std::pair{1e300, 0}, std::pair{inf, 0}}) {
         // A half-width of 0.5 makes pieces of length 1, so the upper corner equals the number of
         // pieces: 1000 pieces cost 21000 evaluations. With 102261127 pieces the cost would be
         // 2147483667, past the largest int by 20.
         Guarded<double> lower{0.0, 0.0}, up{upper, 1.0}, w{0.5, 0.5}, center(2), point(2),
             error(1, -3.0), value(1, -3.0);
         evaluations = 0;
         basrul_(two.data(), lower.data(), up.data(), w.data(), constant_one, weights.data(),
                 six.data(), generators.data(), center.data(), point.data(), error.data(),
                 value.data());
         EXPECT_EQ(evaluations, calls) << upper;
         EXPECT_EQ(std::isnan(value[0]), calls == 0) << upper;
       }
     }},
    {"differ_", "ndim_not_positive_negative_divaxis_null_integrand",
     [] {
       const auto choose = [](int ndim, int divaxis, tavolimbra_integrand f) {
         const std::size_t n = ndim > 0 ? ndim : 0;
         Guarded<int> gd{ndim}, axis{divaxis}, calls(1, -3);
         Guarded<double> lower(n, 0.0), upper(n, 1.0), width(n, 0.5), point(n), diffs(n);
         evaluations = 0;
         differ_(gd.data(), lower.data(), upper.data(), width.data(), point.data(), diffs.data(), f,
                 axis.data(), calls.data());
         EXPECT_TRUE(gd.intact() && axis.intact() && calls.intact() && lower.intact() &&
                     upper.intact() && width.intact() && point.intact() && diffs.intact());
         // The reported number of calls has to match the counter in refused cases too, where both
         // are 0.
         EXPECT_EQ(calls[0], evaluations);
         return axis[0];
       };
       // If nothing can be chosen, the axis passed in comes back unchanged, even a 4 that does not
       // exist in three dimensions.
       for (int ndim : {0, -3, INT_MIN}) EXPECT_EQ(choose(ndim, 4, constant_one), 4);
       EXPECT_EQ(choose(3, 4, nullptr), 4);
       // -5 leaves the remainder -2, taken modulo 3: 1, so the default axis is 2.
       EXPECT_EQ(choose(3, -5, constant_one), 2);
       // Three axes cost 13 evaluations, one at the centre and four along each axis.
       EXPECT_EQ(evaluations, 13);
       // The remainder of INT_MIN by 3 is -2, and adding 3 before the second remainder gives 1, so
       // the expected axis is 2. Without that addition the index would be negative.
       EXPECT_EQ(choose(3, INT_MIN, constant_one), 1 + ((INT_MIN % 3) + 3) % 3);
     }},

    {"differ_", "widths_not_finite_or_too_many_pieces",
     [] {
       // No evaluation; every difference NaN; the axis after divaxis.
       for (const auto& [width, upper] : {std::pair{nan, 1.0}, std::pair{inf, 1.0},
                                          std::pair{1e308, 1.0}, std::pair{0.5, 1e300}}) {
         Guarded<int> gd{3}, axis{1}, calls(1, -3);
         Guarded<double> lower(3, 0.0), up{upper, 1.0, 1.0}, w{width, 0.5, 0.5}, point(3),
             diffs(3, -1.0);
         evaluations = 0;
         differ_(gd.data(), lower.data(), up.data(), w.data(), point.data(), diffs.data(),
                 first_coordinate, axis.data(), calls.data());
         EXPECT_TRUE(diffs.intact() && axis.intact() && calls.intact());
         EXPECT_EQ(evaluations, 0) << width << " " << upper;
         EXPECT_EQ(calls[0], 0);
         // With divaxis 1 the default is the following axis, 2, so the caller still receives an
         // axis it can divide although no difference could be formed.
         EXPECT_EQ(axis[0], 2);
         for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(diffs[i]));
       }
     }},

    // Drivers.
    {"sadmvn_", "n_out_of_range",
     [] {
       // The declared size has no arrays behind it, so a driver that read its kinds or
       // correlations before checking n would fault.
       for (int n : {0, -1, 21, INT_MIN, INT_MAX})
         expect_refused(driver(false, n, 0, Problem{n, {}, {}, {}, {}}, 1000, 1e-3, 0.0));
     }},
    {"sadmvn_", "budgets_below_one_rule_or_huge",
     [] {
       // Three variables are integrated over two dimensions, where one rule costs 21 evaluations,
       // so 20 is the largest budget that must be refused.
       for (int maxcalls : {0, -1, 20, INT_MIN})
         expect_refused(driver(false, 3, 0, three(2), maxcalls, 1e-3, 0.0));
       const Answer a = driver(false, 3, 0, three(2), INT_MAX, 1e-3, 0.0);
       EXPECT_EQ(a.status, 0);
       EXPECT_TRUE(a.value > 0.0 && a.value < 1.0);
     }},
    {"sadmvn_", "tolerances_nan_negative_zero",
     [] {
       // A NaN tolerance is refused, either one, also for a direct answer.
       for (const double a : {nan, 1e-3})
         for (const double r : {nan, 0.0})
           if (std::isnan(a) || std::isnan(r)) {
             expect_refused(driver(false, 3, 0, three(2), 5000, a, r));
             // Declared with n = 1, the same arrays describe a single interval that needs no
             // integration. The tolerance must be judged before that shortcut is taken.
             expect_refused(driver(false, 1, 0, three(2), 5000, a, r));
           }
       const Answer met = driver(false, 3, 0, three(2), 5000, 1e-6, 0.0);
       for (double tol : {-1.0, 0.0}) {
         const Answer a = driver(false, 3, 0, three(2), 5000, tol, tol);
         // A target of zero or less cannot be reached, so the status reports an exhausted budget.
         // The value is still usable and is compared with a run whose target was 1e-6.
         EXPECT_EQ(a.status, 1) << tol;
         EXPECT_NEAR(a.value, met.value, 1e-4);
       }
     }},
    {"sadmvn_", "kinds_outside_0_to_2_infinite_limits",
     [] {
       Problem none = three(-1);
       none.kinds = {-1, -7, INT_MIN};
       // With no limits at all the probability is exactly 1 with no error, and none of the limits
       // may be read.
       const Answer a = driver(false, 3, 0, none, 1000, 1e-3, 0.0);
       EXPECT_TRUE(a.value == 1.0 && a.errest == 0.0 && a.status == 0);
       expect_same(driver(false, 3, 0, three(5), 5000, 1e-5, 0.0),
                   driver(false, 3, 0, three(2), 5000, 1e-5, 0.0));
       Problem unbounded = three(2);
       unbounded.lower = {-inf, -inf, -inf};
       unbounded.upper = {inf, inf, inf};
       // Infinite limits under kind 2 are read as ordinary numbers, in contrast to the negative
       // codes above, so the answer is checked within the tolerance and not for being exactly 1.
       EXPECT_NEAR(driver(false, 3, 0, unbounded, 5000, 1e-5, 0.0).value, 1.0, 1e-5);
     }},
    {"sadmvt_", "n_nu_budgets_out_of_range",
     [] {
       for (int n : {0, 21, INT_MIN})
         expect_refused(driver(true, n, 3, Problem{n, {}, {}, {}, {}}, 1000, 1e-3, 0.0));
       for (int maxcalls : {0, -7, INT_MIN})
         expect_refused(driver(true, 3, 3, three(2), maxcalls, 1e-3, 0.0));
       // This nu is refused outright, while values below 1 in the next check fall back to the
       // normal driver and must match it bit for bit.
       expect_refused(driver(true, 3, INT_MAX, three(2), 1000, 1e-3, 0.0));
       for (int nu : {0, -4, INT_MIN})
         expect_same(driver(true, 3, nu, three(2), 5000, 1e-5, 0.0),
                     driver(false, 3, 0, three(2), 5000, 1e-5, 0.0));
       Problem none = three(-1);
       none.kinds = {-2, -1, INT_MIN};
       const Answer a = driver(true, 3, 5, none, 1000, 1e-3, 0.0);
       EXPECT_TRUE(a.value == 1.0 && a.errest == 0.0 && a.status == 0);
       expect_refused(driver(true, 3, 5, three(2), 5000, nan, nan));
       expect_refused(driver(true, 3, 5, three(2), 5000, 1e-3, nan));
       expect_refused(driver(true, 2, 0, three(2), 5000, nan, 0.0));
     }},
    {"sadmvn_sadmvt_", "empty_intervals",
     [] {
       // A two-sided variable with lower > upper, or lower == upper, makes the probability
       // exactly 0 with errest 0 and status 0, without integrating (so also with a budget
       // below one rule application); n = 1 with [1, -1] once gave -0.6827.
       Problem one{1, {1.0}, {-1.0}, {0.0}, {2}};
       // The copies cover a reversed third interval, [2.5, 2], a point interval at 1.5 for the
       // second variable, and a mix of kinds in which code 7 counts as two-sided with both limits
       // at 2.
       Problem reversed = three(2), point = three(2), other_kind = three(2);
       reversed.lower[2] = 2.5;
       point.lower[1] = point.upper[1];
       other_kind.kinds = {0, 1, 7};
       other_kind.lower[2] = 2.0;
       for (bool t : {false, true})
         for (int nu : {4, 0})
           for (const Problem& p : {one, reversed, point, other_kind})
             for (int maxcalls : {5000, 0}) {
               const Answer a = driver(t, p.n, nu, p, maxcalls, 1e-3, 0.0);
               EXPECT_TRUE(same_bits(a.value, 0.0) && same_bits(a.errest, 0.0) && a.status == 0)
                   << t << " " << nu << " " << p.n << " " << a.value;
             }
       // The integrand state holds the problem of the last call, whose integrand is 0.
       for (bool t : {false, true})
         for (const Problem& p : {reversed, point}) {
           // The answer is not needed here. The call is made for the problem it leaves behind,
           // which evaluate then reads without a separate initialisation.
           driver(t, 3, 4, p, 5000, 1e-3, 0.0);
           EXPECT_TRUE(same_bits(evaluate(t, 2, {0.3, 0.6}), 0.0)) << t;
         }
       // Refusals come first: an undefined limit elsewhere, a NaN tolerance.
       Problem undefined = reversed;
       // The third interval is still reversed, so the probability could be taken as 0. The NaN
       // limit on the first variable has to win, giving status 2 and not an exact zero.
       undefined.upper[0] = nan;
       for (bool t : {false, true}) {
         expect_refused(driver(t, 3, 4, undefined, 5000, 1e-3, 0.0));
         expect_refused(driver(t, 3, 4, reversed, 5000, nan, 0.0));
       }
     }},
    {"sadmvn_sadmvt_", "nan_limits_and_correlations",
     [] {
       // The header defines no value for these (a NaN limit that is read, a NaN
       // correlation); the call must still stay inside its arguments and report a status.
       Problem nan_limit = three(2), nan_corr = three(2);
       nan_limit.lower[1] = nan;
       nan_corr.corr[2] = nan;
       for (bool t : {false, true})
         for (const Problem& p : {nan_limit, nan_corr}) {
           const Answer a = driver(t, 3, 4, p, 2000, 1e-3, 0.0);
           // The promise is limited to a status from 0 to 2. The starting value of -3 would fail
           // here, so the check also proves that the status was written.
           EXPECT_TRUE(a.status >= 0 && a.status <= 2);
         }
     }},
    {"sadmvn_sadmvt_", "zero_tolerance_with_budgets_a_full_store_cannot_spend",
     [] {
       // A tolerance of 0 is never met, so the budget ends every call; in one dimension a
       // full store's refinements outgrow the pass budgets, and the call must still end.
       Problem two{2, {-1.0, -0.5}, {1.0, 2.0}, {0.3}, {2, 2}};
       for (int maxcalls : {20000, 100000}) {
         // Status 1 shows that the call ended because of its budget, and the value must still be a
         // probability strictly between 0 and 1.
         const Answer t = driver(true, 2, 3, two, maxcalls, 0.0, 0.0);
         EXPECT_EQ(t.status, 1) << maxcalls;
         EXPECT_TRUE(t.value > 0.0 && t.value < 1.0);
       }
       const Answer n = driver(false, 3, 0, three(2), 100000, 0.0, 0.0);
       EXPECT_EQ(n.status, 1);
       EXPECT_TRUE(n.value > 0.0 && n.value < 1.0);
     }},
};

// Turns each row of the table into a test of its own, so a failing row does not stop the others.
// No set-up is shared, and a row that needs a stored problem has to prepare it itself.
class BadInput : public ::testing::TestWithParam<Case> {};

TEST_P(BadInput, GetsItsDefinedAnswerAndWritesNothingElse) { GetParam().check(); }

// GoogleTest accepts letters, digits and underscores in these names and requires them to be
// distinct, which is why the inputs are written with underscores.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.routine) + "_" + info.param.input;
}

// This has to follow the table, as the rows are taken from cases. A new row becomes a test without
// any change here.
INSTANTIATE_TEST_SUITE_P(EveryRoutine, BadInput, ::testing::ValuesIn(cases), case_name);

}  // namespace
