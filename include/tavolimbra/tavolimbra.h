/*
 * Tavolimbra: multivariate normal and Student t probabilities over hyper-rectangles,
 * bivariate normal and t probabilities, and the univariate normal and t distribution
 * functions and quantiles.
 *
 * Every routine is a plain C symbol that takes every argument by reference: integers are
 * 32-bit signed (int), reals are IEEE binary64 (double), arrays are the address of their
 * first element. A function returns its real result as its return value. Nothing is
 * printed or logged; failures are reported only through `status`. Nothing is allocated
 * except, once per thread, the state of the stateful routines (below).
 *
 * Limit kinds (one per variable): negative = (-inf, +inf), 0 = (-inf, upper],
 * 1 = [lower, +inf), 2 = [lower, upper]. A limit declared infinite is never read.
 *
 * Packed correlations `corr`: the strictly lower triangle of the correlation matrix row by
 * row, the correlation of variables i > j (1-based) at position (i-1)(i-2)/2 + j.
 *
 * Threads: every routine may be called from any number of threads at once. The routines
 * with persistent storage (sadmvn_, sadmvt_, mvnnit_, mvnfnc_, mvtnit_, fncmvt_, stdinv_,
 * stdjac_) keep it per thread: a thread's first call creates its own zero state (about
 * 100 KB for the normal routines, 170 KB for the t routines, two reals for stdinv_ and
 * stdjac_), freed when the thread ends, so each thread sees exactly the sequence semantics
 * of a single-threaded caller (mvnnit_ then mvnfnc_ on the same thread, and so on) and the
 * same bits. When the memory for a thread's state cannot be had, sadmvn_ and sadmvt_ are
 * refused (value 0, errest 1, status 2), mvnnit_ and mvtnit_ leave a problem without answer
 * (ninf = 0, plow = phigh = NaN) and mvnfnc_ and fncmvt_ return NaN. Every other routine
 * touches only its arguments.
 *
 * Behaviour outside the documented domains is listed with each routine below under
 * "Outside the domain".
 */
#ifndef TAVOLIMBRA_TAVOLIMBRA_H
#define TAVOLIMBRA_TAVOLIMBRA_H

#if defined(TAVOLIMBRA_BUILDING)
#define TAVOLIMBRA_API __attribute__((visibility("default")))
#else
#define TAVOLIMBRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Limit-kind codes. Any negative value means both limits are infinite. */
enum {
  TAVOLIMBRA_KIND_BOTH_INFINITE = -1,
  TAVOLIMBRA_KIND_UPPER_ONLY = 0, /* (-inf, upper] */
  TAVOLIMBRA_KIND_LOWER_ONLY = 1, /* [lower, +inf) */
  TAVOLIMBRA_KIND_TWO_SIDED = 2   /* [lower, upper] */
};

/* Status codes written by adapt_, adbase_, sadmvn_ and sadmvt_. */
enum {
  TAVOLIMBRA_STATUS_OK = 0,           /* estimated error within max(abstol, reltol*|value|) */
  TAVOLIMBRA_STATUS_BUDGET_SPENT = 1, /* maxcalls ran out first; value/errest are estimates */
  TAVOLIMBRA_STATUS_REFUSED = 2       /* arguments refused; see each routine */
};

/* Work length and dimension limits used by the drivers, and the largest degrees of freedom
 * that sadmvt_, mvtnit_ and fncmvt_ accept: 2^31 - 21, so that nu + i of the 20th variable
 * stays an int. Every front end (the C++ and C interfaces, the tool, R and Python) takes
 * its range of nu from this one value. */
enum {
  TAVOLIMBRA_MAX_DIMENSION = 20,
  TAVOLIMBRA_DRIVER_WORKLEN = 8000,
  TAVOLIMBRA_MAX_DEGREES_OF_FREEDOM = 2147483627
};

/* An integrand: ndim and point by reference, real result. The engine passes the caller's
 * own ndim variable and a point inside its work array; the integrand must not write
 * either. */
typedef double (*tavolimbra_integrand)(const int* ndim, const double* point);

/* ---- Multivariate drivers ------------------------------------------------------------ */

/* Probability that a standardised normal vector with packed correlations corr lies in the
 * rectangle given by lower, upper and kinds (n from 1 to 20), to max(abstol,
 * reltol*|value|) within about maxcalls integrand evaluations. status 0: estimated error
 * errest within the tolerance; 1: budget spent; 2: refused (value 0, errest 1). Every call
 * starts afresh (the work array is cleared first); with no finite variable value = 1,
 * errest = 0; with one or two, the value is direct and errest = 2.000000033724767e-16.
 * Outside the domain: n outside 1 to 20 is refused without reading an array; so is a
 * maxcalls below one rule application of the reduced dimension (e.g. 0 or negative); two
 * finite variables with correlation 1 (-1) give the probability that the first lies in
 * both intervals (the first and the mirrored second), a correlation beyond +-1 counting as
 * +-1; maxcalls up to 2147483647 is used in full (the growing pass budgets saturate); a
 * NaN in a limit that its kind makes finite, or in the correlation of two variables that
 * both have a finite limit, is refused (value 0, errest 1, status 2), while NaNs that do
 * not enter the probability (an unread limit, a correlation with an unbounded variable)
 * change nothing; a NaN abstol or reltol is refused (value 0, errest 1, status 2); an empty
 * interval (a variable of kind 2 or above with lower > upper, or lower == upper, an interval
 * of measure zero) gives exactly value 0, errest 0, status 0 without integrating, whatever
 * maxcalls (refusals for n, NaN inputs and tolerances come first). The drivers check an
 * interruption hook of the C++ interface between passes; the C routines run to the end. */
TAVOLIMBRA_API void sadmvn_(const int* n, const double* lower, const double* upper,
                            const int* kinds, const double* corr, const int* maxcalls,
                            const double* abstol, const double* reltol, double* errest,
                            double* value, int* status);

/* The same for a standardised multivariate Student t vector with nu degrees of freedom
 * (nu from 1 to TAVOLIMBRA_MAX_DEGREES_OF_FREEDOM), with its own work array and integrand
 * state; with one finite variable the value is direct (errest = 2.000000033724767e-16),
 * with two the engine integrates in one dimension. The cost of an evaluation grows with nu
 * up to 1000 degrees of freedom and stays the same beyond (see studnt_).
 * Outside the domain: nu below 1 gives the multivariate normal probability, exactly what
 * sadmvn_ returns, computed on storage of the t routines (the normal routines' state is
 * untouched); n outside 1 to 20, maxcalls below one rule application and nu above
 * 2147483627 (where the later variables' degrees of freedom nu + i leave the integers) are
 * refused as in sadmvn_, and so are NaN inputs that enter the probability; a variable
 * whose conditional variance is 0 (a singular correlation matrix, e.g. a correlation of
 * +-1) is fixed by the earlier ones and counts 1 or 0 as its conditional
 * value lies in its interval or not, so the value is that of the lower-dimensional problem
 * (the engine's error estimate is optimistic on such step integrands); an interval of
 * probability 0 gives value 0; a one-dimensional pass that cannot afford its next
 * refinement once the budget left is all it may use ends the call with status 1; NaN
 * tolerances and empty intervals as in sadmvn_. */
TAVOLIMBRA_API void sadmvt_(const int* n, const int* nu, const double* lower, const double* upper,
                            const int* kinds, const double* corr, const int* maxcalls,
                            const double* abstol, const double* reltol, double* errest,
                            double* value, int* status);

/* ---- Integrand entries ------------------------------------------------------------- */

/* The normal integrand pair on the calling thread's state. mvnnit_ prepares a problem (as
 * ncvsrt_, then two finite variables become one value: ninf + 1, plow = 0, phigh = their
 * probability, the pair at correlation +-1 answered as in sadmvn_); result always 0.
 * mvnfnc_ evaluates the last prepared problem at point (ndim = finite variables - 1).
 * Outside the domain: mvnnit_ with n below 1 or above 100 reads nothing and leaves a
 * problem without answer: ninf = 0, plow = phigh = NaN, and mvnfnc_ then returns NaN; mvnfnc_ with
 * ndim above 99 returns NaN; a reversed interval (kind 2 or above, lower > upper) makes the problem
 * one variable of probability 0: ninf = n - 1, plow = phigh = 0, nothing else is read, and mvnfnc_
 * returns 0 at every point (a driver following these values answers 0 without integrating); equal
 * limits are prepared as any interval, that variable first with plow = phigh, so mvnfnc_ is 0 at
 * every point as well. */
TAVOLIMBRA_API double mvnnit_(const int* n, const double* corr, const double* lower,
                              const double* upper, const int* kinds, int* ninf, double* plow,
                              double* phigh);
TAVOLIMBRA_API double mvnfnc_(const int* ndim, const double* point);
/* The t integrand pair on the calling thread's state, separate from the normal one. mvtnit_
 * prepares a problem as mvtsrt_ and keeps it with nu (no two-variable step); result
 * always 0. fncmvt_ evaluates the last prepared problem at point (ndim = finite variables
 * - 1), with the t quantile of nu + i - 1 degrees of freedom for coordinate i.
 * Outside the domain: mvtnit_ with n below 1 or above 20 reads nothing and leaves a problem without
 * answer: ninf = 0, plow = phigh = NaN, and fncmvt_ then returns NaN; fncmvt_ with ndim
 * above 19 returns NaN; with nu below 1 the pair is the normal one (the values of
 * mvnfnc_ for a problem of three or more finite variables); a variable with a zero pivot
 * is fixed by the earlier ones, as in sadmvt_; nu above 2147483627 is answered like n above
 * 20 (no answer, NaN); reversed and equal limits as for mvnnit_ and mvnfnc_. */
TAVOLIMBRA_API double mvtnit_(const int* n, const int* nu, const double* corr, const double* lower,
                              const double* upper, const int* kinds, int* ninf, double* plow,
                              double* phigh);
TAVOLIMBRA_API double fncmvt_(const int* ndim, const double* point);

/* ---- Problem preparation ----------------------------------------------------------- */

/* limits_: (plow, phigh) = (Phi(lower), Phi(upper)) with 0 and 1 for missing ends.
 * rcswap_: exchanges working variables i <= j <= n (limits, kinds, rows and columns of the
 * packed symmetric triangle chol). ncvsrt_: copies a normal problem into working form,
 * moves the variables without limits to the end, reorders the others greedily while
 * factoring, and scales each factor row and its limits by the pivot; plow and phigh are
 * the probabilities of the first working variable (unchanged when every kind is negative).
 * Outside the domain: every kind above 1 counts as two-sided, in limits_ as in the
 * ordering; a correlation matrix that is not positive definite gives zero pivots; rcswap_
 * with positions not satisfying 1 <= i <= j <= n exchanges nothing; ncvsrt_ (and mvtsrt_)
 * with n below 1 sets ninf = 0 and writes nothing else; with n above 1000 (the work of a
 * sort grows as n^3: at 1000, about 0.5 s for ncvsrt_ and 2.5 s for mvtsrt_) they read no
 * array and prepare nothing (ninf = 0, plow = phigh = NaN). */
TAVOLIMBRA_API void limits_(const double* lower, const double* upper, const int* kind, double* plow,
                            double* phigh);
TAVOLIMBRA_API void rcswap_(const int* i, const int* j, double* tlower, double* tupper, int* tkinds,
                            const int* n, double* chol);
TAVOLIMBRA_API void ncvsrt_(const int* n, const double* lower, const double* upper,
                            const double* corr, const int* kinds, double* work, int* ninf,
                            double* tlower, double* tupper, int* tkinds, double* chol, double* plow,
                            double* phigh);
/* mvtlms_: (plow, phigh) = (T_nu(lower), T_nu(upper)) with 0 and 1 for missing ends.
 * mvtsrt_: ncvsrt_ for the t problem: the candidate at position j is judged with nu + j - 1
 * degrees of freedom and a running scale, and the conditional values are truncated t
 * means; plow and phigh are the t probabilities (nu degrees) of the first working variable.
 * Outside the domain: nu below 1 gives the normal limit (mvtlms_ is limits_, mvtsrt_ is
 * ncvsrt_); every kind above 1 counts as two-sided; an interval whose two probabilities are
 * equal takes as conditional value the limit of the truncated mean as the interval closes
 * (the upper limit for kind 0, the lower for kind 1, the midpoint otherwise, times sqrt of
 * the degrees of freedom, over the scale) instead of dividing by zero; mvtsrt_ with nu + n
 * beyond 2147483647 prepares nothing (plow = phigh = NaN). */
TAVOLIMBRA_API void mvtlms_(const int* nu, const double* lower, const double* upper,
                            const int* kind, double* plow, double* phigh);
TAVOLIMBRA_API void mvtsrt_(const int* n, const int* nu, const double* lower, const double* upper,
                            const double* corr, const int* kinds, double* work, int* ninf,
                            double* tlower, double* tupper, int* tkinds, double* chol, double* plow,
                            double* phigh);

/* ---- Adaptive cubature ------------------------------------------------------------- */

/* Integral of integrand over the unit cube [0, 1]^ndim with an estimate errest of its
 * absolute error, by globally adaptive subdivision with a fully symmetric rule (degree 7 up
 * to 11 dimensions, degree 5 from 12 on) and null-rule error estimates. mincalls >= 0
 * starts afresh and spends at least about mincalls evaluations; mincalls < 0 continues the
 * store held in work by an earlier call with the same ndim and worklen. On return mincalls
 * is the number of evaluations of this call. status 0: errest within max(abstol,
 * reltol*|value|); 1: the next step would pass maxcalls, or errest is NaN (a NaN estimate
 * never meets the target, so such a call runs until its budget ends it); 2: refused, with
 * mincalls = the evaluations of one rule application and nothing else written, when
 * worklen < r(ndim + 4) + 10 ndim + 3 (r = 5 for ndim 1, else 6), maxcalls is below one
 * rule application or below mincalls, or abstol or reltol is NaN. work[worklen - 1] holds
 * the region count. errest is an estimate, not a bound: on the test families of
 * tests/cubature (product peak, Gaussian, corner peak, discontinuous, 1 to 12 dimensions)
 * the true error is within errest up to 11 dimensions and within 50 errest from 12 on,
 * where the rule is blind to degree-6 terms in three variables. value and errest are the
 * regions' estimates added in region order; a call's bookkeeping beyond its evaluations
 * grows linearly with its passes (the totals are added afresh only on passes that may stop).
 * Outside the domain: a null integrand is refused like a too-short work array. ndim < 1 is
 * refused with mincalls = 0, ndim > 23170 (one rule
 * application beyond 2^31 - 1 evaluations) with mincalls = 2147483647. A continuation is
 * refused (status 2, mincalls = one rule application, work untouched) when work cannot
 * hold a store: a NaN count or one outside 0 to the capacity after truncation, a heap
 * entry that is not a region number up to the count, a mesh count that is not a whole
 * number >= 1 or whose product times one rule application exceeds 2^31 - 1, a corner
 * outside 0 <= lower <= upper <= 1 + 2^-20. A continuation starts its axis rotation at
 * axis 1. An empty store (count 0) gives value 0 and errest 0: status 0 when that meets
 * the target, otherwise 1 without evaluating. A region that still carries a fresh call's
 * initial mesh of m > 1 pieces along the axis being divided is split at its midpoint into
 * halves of floor(m/2) + 1 and ceil(m/2) pieces, the m + 1 pieces charged. An axis whose
 * half-width no longer moves a piece's coordinate (a region finer than the doubles resolve
 * on its mesh) ends after the pieces so far instead of repeating. Counts above 2^31 - 1
 * are returned as 2147483647. */
TAVOLIMBRA_API void adapt_(const int* ndim, int* mincalls, const int* maxcalls,
                           tavolimbra_integrand integrand, const double* abstol,
                           const double* reltol, const int* worklen, double* work, double* errest,
                           double* value, int* status);
/* The adaptive loop of adapt_ on the store given slice by slice (maxregions regions of
 * ndim corners and meshes each, 4 rulelen weights, ndim rulelen generators, 2 ndim
 * scratch in work); nregions is read on a continuation and returned.
 * Outside the domain: refused (status 2, mincalls as adapt_ sets it, nothing else written)
 * for a null integrand, and unless 1 <= ndim <= 23170, rulelen and rulecalls are those of
 * ndim and maxregions >= 1, and, for a continuation, nregions and the store pass the checks
 * of adapt_; then NaN tolerances are refused as in adapt_. */
TAVOLIMBRA_API void adbase_(const int* ndim, int* mincalls, const int* maxcalls,
                            tavolimbra_integrand integrand, const double* abstol,
                            const double* reltol, double* errest, double* value, int* nregions,
                            const int* maxregions, const int* rulecalls, const int* rulelen,
                            double* regerrors, double* regvalues, double* heap, double* reglowers,
                            double* reguppers, double* regmeshes, double* weights,
                            double* generators, double* lower, double* upper, double* width,
                            double* mesh, double* work, int* status);
/* Puts region pointer into its place in the max-heap (on regerrors) of nregions region
 * numbers: sifted down when it is at the head, up from position nregions otherwise.
 * Outside the domain: nothing changes unless 1 <= pointer <= nregions and the heap entries
 * the operation reads (the first nregions - 1, and the last too when pointer is at the
 * head) are region numbers from 1 to nregions. */
TAVOLIMBRA_API void trestr_(const int* pointer, const int* nregions, double* heap,
                            const double* regerrors);
/* Generators and weights of the basic rule and its three null rules for ndim.
 * Outside the domain: nothing is written unless 1 <= ndim <= 23170 and rulelen is 5 for
 * ndim 1 and 6 otherwise. */
TAVOLIMBRA_API void bsinit_(const int* ndim, double* weights, const int* rulelen,
                            double* generators);
/* Turns rules 2 to nnull of weights into orthogonal null rules with the norm of rule 1 and
 * divides them by rulecon; nnull <= 1 changes nothing. */
TAVOLIMBRA_API void rulnrm_(const int* rulelen, const int* nnull, const int* rulepoints,
                            double* weights, const double* rulecon);
/* Sum of integrand over center + g*width for every permutation and sign change g of
 * generator; generator returns as it came (a zero possibly as -0).
 * Outside the domain: components not in non-increasing order are put in that order first
 * (the same points; generator returns ordered); a NaN component gives NaN without
 * evaluating and leaves generator as it is; so do ndim < 1 and a null integrand. A generator
 * of more than 2147483647 points (its distinct arrangements times 2^k for k non-zero
 * components: 10 or more distinct non-zero components, for instance) gives NaN without
 * evaluating, generator returned ordered. */
TAVOLIMBRA_API double fulsum_(const int* ndim, const double* center, const double* width,
                              double* point, double* generator, tavolimbra_integrand integrand);
/* Integral regvalue and error estimate regerror of the rule over every piece of [lower,
 * upper] with half-widths width; generators are only read (each class is summed on a
 * private copy).
 * Outside the domain: ndim < 1 or above 1024, or a null integrand, gives NaN for both
 * without evaluating; so does a half-width that is NaN or infinite or whose double
 * overflows, and a call of more than 2147483647 evaluations: the pieces, the product over
 * the axes of (upper - lower) / (2 width) where that quotient is above 1, times the points
 * of the classes (an infinite upper corner, for instance). A class out of order is ordered
 * in the copy, a class with a NaN component sums to NaN; an axis whose half-width does not
 * move the centre (zero, negative, or too small for the coordinate) has one piece. */
TAVOLIMBRA_API void basrul_(const int* ndim, const double* lower, const double* upper,
                            const double* width, tavolimbra_integrand integrand,
                            const double* weights, const int* rulelen, const double* generators,
                            double* center, double* point, double* regerror, double* regvalue);
/* Chooses in divaxis the axis with the largest fourth differences over the pieces of
 * [lower, upper], by default the axis after divaxis; difcalls counts the evaluations.
 * Outside the domain: ndim < 1 or a null integrand sets difcalls = 0 and nothing else; a
 * negative divaxis gives the default axis from its remainder taken modulo ndim; pieces as
 * for basrul_. For ndim >= 2, the half-widths and the regions that basrul_ refuses (with
 * 4 ndim + 1 evaluations per piece) evaluate nothing: every difference is NaN, divaxis the
 * default axis and difcalls 0. */
TAVOLIMBRA_API void differ_(const int* ndim, const double* lower, const double* upper,
                            const double* width, double* point, double* differences,
                            tavolimbra_integrand integrand, int* divaxis, int* difcalls);

/* ---- Bivariate normal and t -------------------------------------------------------- */

/* Standard bivariate normal with correlation rho, absolute error about 2e-16. bvnu_ and
 * mvbvu_: P(X > h, Y > k), through phi_ and mvphi_ respectively. bvn_ and mvbvn_:
 * P(X in range 1, Y in range 2), each range given by its kind code and limits (unread
 * limits may hold anything), as a signed sum of bvnu_ or mvbvu_ values, not clamped.
 * |rho| >= 1 gives the value at perfect correlation of the same sign.
 * Outside the domain: a limit beyond +-40 (where the normal tail underflows), infinities
 * included, gives the exact probability: 0 when h or k is above 40, the other variable's
 * upper tail through the family's Phi when one is below -40, 1 when both are; a NaN h, k or
 * rho gives NaN. A code pair other than the nine of 0, 1, 2: mvbvn_ returns 1; bvn_ returns
 * the probability of the region, a negative code leaving its variable unbounded (the
 * other's marginal probability through phi_, 1 when both are negative) and a code above 2
 * counting as two-sided. An empty interval (a two-sided code with lower > upper, or
 * lower == upper) gives exactly 0 from bvn_ and, for the nine listed pairs, from mvbvn_,
 * instead of a signed sum outside [0, 1]. */
TAVOLIMBRA_API double bvnu_(const double* h, const double* k, const double* rho);
TAVOLIMBRA_API double bvn_(const double* lower, const double* upper, const int* kinds,
                           const double* rho);
TAVOLIMBRA_API double mvbvu_(const double* h, const double* k, const double* rho);
TAVOLIMBRA_API double mvbvn_(const double* lower, const double* upper, const int* kinds,
                             const double* rho);

/* Standard bivariate Student t with integer nu degrees of freedom and correlation rho.
 * mvbvtl_: P(X < h, Y < k) by a finite series of about nu/2 steps, exact up to rounding
 * (absolute error below 4e-15 for nu up to 1000, 2e-14 at nu = 10^4; the cost grows with nu,
 * about 3 ms at nu = 10^6 and several seconds at nu = 2147483647). For even nu the error grows
 * where (h - rho k)^2 dwarfs (1 - rho^2)(nu + k^2), or the same with h and k exchanged: up to 4e-10
 * near |h| = 1e8. mvbvt_: the rectangle probability from lower quadrants (codes as for bvn_; any
 * pair outside the nine returns 1), mvbvn_ for nu <= 0. smvbvt_ stores the mvbvt_ value in value.
 * mvbvtc_: P(X outside range 1, Y outside range 2), the outside of code 0 being above upper, of
 * code 1 below lower, of code 2 both; any other code acts like 0 when even and like 1 when odd. An
 * empty interval (code 2 with lower > upper, or lower == upper) gives exactly 0 from mvbvt_ and
 * smvbvt_; for mvbvtc_ its outside is the whole line, so the value is the other variable's outside
 * probability (studnt_ values, mvphi_ for nu < 1; 1 when both intervals are empty). Outside the
 * domain: mvbvtl_ with nu < 1 returns the bivariate normal P(X < h, Y < k) (mvbvu_(-h, -k, rho)),
 * as mvbvt_ does; |rho| > 1 gives the value at rho = +-1 of the same sign; for nu >= 1 a limit
 * beyond +-1e100 (where the series' products would overflow), infinities included, gives the exact
 * probability: 0 when h or k is below -1e100, the univariate t probability studnt_ of the other
 * when one is above 1e100, 1 when both are; a NaN h, k or rho gives NaN. For odd nu a start value
 * within 1e-6 of the branch cut of its arc tangent is checked: a result a whole unit outside the
 * bounds max(0, F(h) + F(k) - 1) <= P <= min(F(h), F(k)) (F = studnt_) is moved back by the unit
 * and kept within them; with |rho| = 1 a quotient whose terms underflow is taken as its
 * limit 1, and a radicand that cancels a rounding below 0 as 0. */
TAVOLIMBRA_API double mvbvtl_(const int* nu, const double* h, const double* k, const double* rho);
TAVOLIMBRA_API double mvbvt_(const int* nu, const double* lower, const double* upper,
                             const int* kinds, const double* rho);
TAVOLIMBRA_API void smvbvt_(double* value, const int* nu, const double* lower, const double* upper,
                            const int* kinds, const double* rho);
TAVOLIMBRA_API double mvbvtc_(const int* nu, const double* lower, const double* upper,
                              const int* kinds, const double* rho);

/* ---- Univariate normal and t ------------------------------------------------------- */

/* Accuracy: each routine states its worst relative error against 40-digit values (mpmath)
 * over [-38, 8] at steps of 1/8 (nu = 1 to 5, 10, 15, 30, 100, 999, 1000 and 10^6), for
 * results of at least DBL_MIN, as tests/univariate/worst_error_test.cpp measures it with
 * tests/reference/univariate_tails.py. */

/* Phi(z), the standard normal distribution function, by a rational approximation: exactly 0
 * below -37 and 1 above 37, about 2e-16 absolute everywhere and nine significant digits in the
 * far lower tail: worst relative error 8.9e-9 over [-37, 8] (near -7.75, the continued
 * fraction), and 1 (the value 0) below -37. -inf, +inf give 0, 1; NaN gives NaN. */
TAVOLIMBRA_API double phi_(const double* z);
/* Phi(z) by a Chebyshev series, accurate to a few ulps times (1 + z^2) in relative terms, also
 * in the lower tail, which underflows gradually and is 0 below about -38.5: worst relative
 * error 2.3e-13 over [-38, 8] (at -37.4; 1.2e-13 for its subnormal results). -inf, +inf give
 * 0, 1; NaN gives NaN. */
TAVOLIMBRA_API double mvphi_(const double* z);
/* The standard normal quantile, within a few ulps: worst relative error 6.4e-16 for quantiles
 * in [-38, 8]. p <= 0 gives -9; p >= 1 and NaN give +9. */
TAVOLIMBRA_API double phinv_(const double* p);
/* T_nu(t), the Student t distribution function for integer nu: in closed form up to 999
 * degrees of freedom, with a cost that grows linearly with nu, and from 1000 on by the
 * regularised incomplete beta function (Boost.Math), whose cost does not grow with nu (in
 * one run: 2.9 us at 999, 0.38 us at 1000, 0.21 us at 2^31 - 21; 0.06 us at 30). Worst
 * error over [-38, 8]: nu = 1, 2 relative 1.8e-13 (the lower tail of nu = 2
 * cancels); nu = 3 to 999 absolute 5.6e-15, relative 2.8e-6 where T >= 1e-10, and no digit
 * below about 1e-14, since the lower tail is not taken as a complement; nu >= 1000 relative
 * 2.1e-13 in both tails. A NaN t gives 0 for nu >= 3, NaN for nu = 1 and 2.
 * Outside the domain: nu <= 0 gives the normal limit mvphi_(t). For nu >= 2 an infinite t, or
 * |t| so large that t*t overflows (above about 1.34e154), gives 0 for t < 0 and 1 for t > 0. */
TAVOLIMBRA_API double studnt_(const int* nu, const double* t);
/* T_nu(t) as studnt_, rounded slightly differently (the same accuracy, the same incomplete
 * beta from 1000 degrees of freedom on); nu < 1 gives mvphi_(t), a NaN t gives NaN.
 * Outside the domain: infinite or overflowing t for nu >= 2 as for studnt_. */
TAVOLIMBRA_API double mvstdt_(const int* nu, const double* t);
/* The Student t quantile: closed forms for nu = 1, 2, otherwise a starting value refined by one
 * Halley step, after which studnt_ maps the result back to p within about 1e-16. p <= 0 gives
 * -g, p >= 1 and NaN give +g, with the finite cut-off g = sqrt(nu / (2e-16 sqrt(2 pi nu))^(2/nu))
 * (about 1.99e15 for nu = 1, 181551.75 for nu = 3, 95.5 for nu = 10). Uses the cache of stdjac_;
 * the cost grows linearly with nu up to 999 and stays that of 1000 beyond (studnt_). Worst relative
 * error for quantiles in [-38, 8]: 2.4e-6 for 1e-12 <= p <= 1/2 (near p = 1e-12, where the
 * step follows the absolute rounding of studnt_; 3.5e-16 in probability), 1.8e-8 for
 * 1/2 < p <= 1 - 1e-12 (what the spacing of the doubles near 1 leaves of p), and 1.4e-6 for
 * the starting value below 1e-12.
 * Outside the domain: nu <= 0 gives the normal quantile phinv_(p), also at the ends. Within
 * 1e-12 of 0 or 1 (nu >= 3) the starting value is returned without the Halley step, which there
 * is driven by the rounding of studnt_ and would lose accuracy or overflow; it is accurate to
 * about 2e-6 relative for p down to DBL_MIN, less for subnormal p. */
TAVOLIMBRA_API double stdinv_(const int* nu, const double* p);
/* 1/f_nu(t), the reciprocal Student t density; keeps the normalising constant of the last nu in
 * a one-entry cache, which changes no result. Infinite when it overflows for very large |t|.
 * The constant is a product of nu/2 ratios up to 999 degrees of freedom, and from 1000 on a
 * ratio of gamma functions with the power through log1p, in a time independent of nu. Worst
 * relative error over [-38, 8]: 9.3e-14 for nu = 1 to 999 and 1.2e-13 from 1000 on (both the
 * conditioning of a power near 1e200), 3.5e-16 for nu <= 0.
 * Outside the domain: nu <= 0 gives the reciprocal normal density sqrt(2 pi) exp(t^2/2) and
 * neither reads nor changes the cache. */
TAVOLIMBRA_API double stdjac_(const int* nu, const double* t);

#ifdef __cplusplus
}
#endif

#endif /* TAVOLIMBRA_TAVOLIMBRA_H */
