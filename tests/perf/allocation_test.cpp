// No routine allocates: the test program replaces malloc and its relatives and every global
// operator new, counts the calls made while a window is open, and opens the window around
// calls of all 34 exported routines of the shared library (loaded as a host loads it, so its
// own calls reach these definitions) and of the reentrant context. A control shows that the
// counting sees allocations made directly and from inside another shared object.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "batch/battery.hpp"
#include "multivariate/context.hpp"
#include "support/shared_library.hpp"

extern "C" {
// glibc's own entry points. The replacements below forward to these, because a replacement that
// called malloc would call itself without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// Both variables have constant initialisers, so a malloc that runs before main already finds the
// window closed.
bool counting = false;  // the window; the program runs the counted calls on one thread
long allocations = 0;

// Runs inside malloc itself, so it must do nothing that could allocate. It counts requests: a call
// that then fails to get memory is counted too.
inline void note() {
  if (counting) ++allocations;
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  note();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  note();
  return __libc_calloc(count, size);
}
// A realloc inside the window counts even if the block stays where it is or shrinks, so the test
// is strict about the call and not only about new memory.
void* realloc(void* pointer, std::size_t size) {
  note();
  return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  note();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  note();
  return __libc_memalign(alignment, size);
}
// Reports failure through the return value and leaves *out unwritten in that case, so a caller's
// pointer keeps its old value.
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  note();
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
// Not counted: the window measures allocations only. __libc_free takes blocks from each of the
// __libc_ allocators above, aligned ones included, so one release function serves them all.
void free(void* pointer) { __libc_free(pointer); }
}

namespace {

// Goes straight to the __libc_ functions and not through malloc above, so that one new counts once
// and not twice. The default alignment 0 means none was asked for; anything up to that of
// max_align_t is already met by __libc_malloc. Size 0 is raised to 1 there because operator new
// has to return a non-null pointer, while malloc(0) may return null.
void* counted_new(std::size_t size, std::size_t alignment = 0) {
  note();
  void* p = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size)
                                                  : __libc_malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
// The compiler picks the align_val_t forms for types aligned more strictly than plain new
// guarantees.
void* operator new(std::size_t size, std::align_val_t a) {
  return counted_new(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return counted_new(size, static_cast<std::size_t>(a));
}
// Does not share counted_new, which throws: an exception leaving a noexcept function would end the
// program, and callers of this form expect null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  note();
  return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  note();
  return __libc_malloc(size == 0 ? 1 : size);
}
// Each operator new here takes its block from __libc_malloc or __libc_memalign, so each delete can
// ignore size and alignment and hand the pointer to __libc_free.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }

namespace {

// Allocations made by `calls`, which must not allocate outside the library (no gtest
// assertion inside it).
template <class Calls>
long allocations_of(Calls&& calls) {
  // The count is reset before the window opens, so every use starts from zero. The window closes
  // before the return, which keeps the caller's assertions out of the count. `calls` has to return
  // normally, since closing is a plain statement after it.
  allocations = 0;
  counting = true;
  calls();
  counting = false;
  return allocations;
}

// A positive integrand with its peak of 1 where every coordinate is 0.25. At (0.5, 0.5) s is
// 0.0625 + 0.0625 = 0.125, which gives 1 / 1.125, about 0.889.
double smooth(const int* ndim, const double* x) {
  double s = 0.0;
  for (int i = 0; i < *ndim; ++i) s += (x[i] - 0.25) * (x[i] - 0.25);
  return 1.0 / (1.0 + s);
}

TEST(Allocation, CountingSeesDirectAndLibraryAllocations) {
  // The volatile pointers are read at run time, so the compiler cannot recognise malloc and strdup
  // behind them and drop the calls.
  void* (*volatile allocate)(std::size_t) = std::malloc;
  char* (*volatile duplicate)(const char*) = strdup;  // libc's own call of malloc
  void* a = nullptr;
  char* b = nullptr;
  int* c = nullptr;
  const long seen = allocations_of([&] {
    a = allocate(16);
    b = duplicate("tavolimbra");
    c = new int(3);
  });
  // One from malloc, one from the malloc inside strdup, one from new. Had new gone through the
  // counted malloc as well, this would be 4.
  EXPECT_EQ(seen, 3);
  std::free(a);
  std::free(b);
  delete c;
}

// Works in three stages: look up the routines and prepare all arguments, make one uncounted call
// of each driver, then run everything in a single window. The lookups stay outside because the
// first one loads the library with dlopen, which allocates.
TEST(Allocation, NoExportedRoutineAllocates) {
  using tavolimbra::Family;
  using tavolimbra::RectangleProblem;
  using tavolimbra::testing::battery;
  using tavolimbra::testing::BatteryProblem;
  // Every routine resolved before counting starts.
  auto* sadmvn = TAVOLIMBRA_EXPORTED(sadmvn_);
  auto* sadmvt = TAVOLIMBRA_EXPORTED(sadmvt_);
  auto* mvnnit = TAVOLIMBRA_EXPORTED(mvnnit_);
  auto* mvnfnc = TAVOLIMBRA_EXPORTED(mvnfnc_);
  auto* mvtnit = TAVOLIMBRA_EXPORTED(mvtnit_);
  auto* fncmvt = TAVOLIMBRA_EXPORTED(fncmvt_);
  auto* limits = TAVOLIMBRA_EXPORTED(limits_);
  auto* rcswap = TAVOLIMBRA_EXPORTED(rcswap_);
  auto* ncvsrt = TAVOLIMBRA_EXPORTED(ncvsrt_);
  auto* mvtlms = TAVOLIMBRA_EXPORTED(mvtlms_);
  auto* mvtsrt = TAVOLIMBRA_EXPORTED(mvtsrt_);
  auto* adapt = TAVOLIMBRA_EXPORTED(adapt_);
  auto* adbase = TAVOLIMBRA_EXPORTED(adbase_);
  auto* trestr = TAVOLIMBRA_EXPORTED(trestr_);
  auto* bsinit = TAVOLIMBRA_EXPORTED(bsinit_);
  auto* rulnrm = TAVOLIMBRA_EXPORTED(rulnrm_);
  auto* fulsum = TAVOLIMBRA_EXPORTED(fulsum_);
  auto* basrul = TAVOLIMBRA_EXPORTED(basrul_);
  auto* differ = TAVOLIMBRA_EXPORTED(differ_);
  auto* bvnu = TAVOLIMBRA_EXPORTED(bvnu_);
  auto* bvn = TAVOLIMBRA_EXPORTED(bvn_);
  auto* mvbvu = TAVOLIMBRA_EXPORTED(mvbvu_);
  auto* mvbvn = TAVOLIMBRA_EXPORTED(mvbvn_);
  auto* mvbvtl = TAVOLIMBRA_EXPORTED(mvbvtl_);
  auto* mvbvt = TAVOLIMBRA_EXPORTED(mvbvt_);
  auto* smvbvt = TAVOLIMBRA_EXPORTED(smvbvt_);
  auto* mvbvtc = TAVOLIMBRA_EXPORTED(mvbvtc_);
  auto* phi = TAVOLIMBRA_EXPORTED(phi_);
  auto* mvphi = TAVOLIMBRA_EXPORTED(mvphi_);
  auto* phinv = TAVOLIMBRA_EXPORTED(phinv_);
  auto* studnt = TAVOLIMBRA_EXPORTED(studnt_);
  auto* mvstdt = TAVOLIMBRA_EXPORTED(mvstdt_);
  auto* stdinv = TAVOLIMBRA_EXPORTED(stdinv_);
  auto* stdjac = TAVOLIMBRA_EXPORTED(stdjac_);

  const std::vector<BatteryProblem> problems = battery();
  // Arguments of the building blocks, prepared outside the window: a 5-variable problem, a
  // 2-dimensional engine with its store laid out as adapt_ lays it out in 2000 reals.
  const BatteryProblem& p5 = problems[4];
  const int n5 = p5.n, nu = 4, ndim = 2, rulelen = 6, rulecalls = 21, worklen = 2000;
  // Each region takes 3 * ndim + 3 = 9 reals. The weights and generators take 6 * 6 = 36 and the
  // box 7 * 2 = 14, so (2000 - 36 - 14) / 9 rounds down to 216 regions.
  const int maxregions = (worklen - rulelen * (ndim + 4) - 7 * ndim) / (3 * ndim + 3);
  // chol holds a packed triangle, 5 * 6 / 2 = 15 elements for five variables.
  std::vector<double> work(worklen), chol(n5 * (n5 + 1) / 2), tlower(n5), tupper(n5), scratch(n5);
  std::vector<int> tkinds(n5);
  std::vector<double> store(worklen);
  // Consecutive slices of one store, so their order and lengths must agree with the maxregions
  // formula. With 216 regions the weights start at 1944, the generators at 1968 and the box at
  // 1980; the box ends at 1994, within the 2000.
  double* regerrors = store.data();
  double* regvalues = regerrors + maxregions;
  double* heap = regvalues + maxregions;
  double* reglowers = heap + maxregions;
  double* reguppers = reglowers + ndim * maxregions;
  double* regmeshes = reguppers + ndim * maxregions;
  double* weights = regmeshes + ndim * maxregions;
  double* generators = weights + 4 * rulelen;
  double* box = generators + ndim * rulelen;  // lower, upper, width, mesh, then scratch
  const double zero2[2] = {0.0, 0.0}, one2[2] = {1.0, 1.0}, half2[2] = {0.5, 0.5};
  const double lower2[2] = {-1.0, -0.5}, upper2[2] = {1.0, 2.0}, point[4] = {0.3, 0.6, 0.2, 0.9};
  const int kinds2[2] = {2, 2};
  // The entries add up to 1 + 5 * 4 = 21, the value of rulecalls; a change to one needs the other
  // changed too.
  const int rulepoints[6] = {1, 4, 4, 4, 4, 4};
  const int one = 1, four = 4, big_nu = 30, nnull = 4;
  const double h = 0.5, k = -0.25, rho = 0.5, z = 1.5, p = 0.3, rulecon = 2.0, tol = 1e-6,
               rel = 0.0;
  double rw[24] = {}, gen[2] = {0.9559073262613459, 0.0}, center2[2], point2[2], differences[2];
  double out1 = 0.0, out2 = 0.0, value = 0.0;
  int ninf = 0, status = 0, divaxis = 0, difcalls = 0, nregions = 0;

  // A thread's first call of a stateful routine creates that thread's state (and the
  // library's thread-local block): once per thread, never per call. That happens here,
  // before counting; the counted calls below then include a thread's later calls.
  {
    const RectangleProblem v = p5.view();
    sadmvn(&v.n, v.lower, v.upper, v.kinds, v.corr, &v.maxcalls, &v.abstol, &v.reltol, &out1, &out2,
           &status);
    sadmvt(&v.n, &nu, v.lower, v.upper, v.kinds, v.corr, &v.maxcalls, &v.abstol, &v.reltol, &out1,
           &out2, &status);
  }
  const long seen = allocations_of([&] {
    for (const auto& b : problems) {
      // The view is taken inside the window, so view() itself must not allocate either.
      const RectangleProblem v = b.view();
      if (v.family == Family::normal)
        sadmvn(&v.n, v.lower, v.upper, v.kinds, v.corr, &v.maxcalls, &v.abstol, &v.reltol, &out1,
               &out2, &status);
      else
        sadmvt(&v.n, &v.nu, v.lower, v.upper, v.kinds, v.corr, &v.maxcalls, &v.abstol, &v.reltol,
               &out1, &out2, &status);
    }
    mvnnit(&n5, p5.corr.data(), p5.lower.data(), p5.upper.data(), p5.kinds.data(), &ninf, &out1,
           &out2);
    // With ninf = 0 this is 4, the length of `point`, so the array suffices for the largest
    // dimension possible here. mvnfnc gets only a dimension and a point, so mvnnit has to run
    // first to set up the problem.
    const int d5 = n5 - ninf - 1;
    value += mvnfnc(&d5, point);
    mvtnit(&n5, &nu, p5.corr.data(), p5.lower.data(), p5.upper.data(), p5.kinds.data(), &ninf,
           &out1, &out2);
    value += fncmvt(&d5, point);
    limits(&lower2[0], &upper2[0], &kinds2[0], &out1, &out2);
    mvtlms(&nu, &lower2[0], &upper2[0], &kinds2[0], &out1, &out2);
    ncvsrt(&n5, p5.lower.data(), p5.upper.data(), p5.corr.data(), p5.kinds.data(), scratch.data(),
           &ninf, tlower.data(), tupper.data(), tkinds.data(), chol.data(), &out1, &out2);
    const int two = 2, five = 5;
    // Works on the arrays just passed to ncvsrt, so it stays between the two sorting calls.
    rcswap(&two, &five, tlower.data(), tupper.data(), tkinds.data(), &n5, chol.data());
    mvtsrt(&n5, &nu, p5.lower.data(), p5.upper.data(), p5.corr.data(), p5.kinds.data(),
           scratch.data(), &ninf, tlower.data(), tupper.data(), tkinds.data(), chol.data(), &out1,
           &out2);
    int mincalls = 0;
    int maxcalls = 3000;
    adapt(&ndim, &mincalls, &maxcalls, smooth, &tol, &rel, &worklen, work.data(), &out1, &out2,
          &status);
    // The second call passes a negative mincalls with the work array as the first call left it, so
    // that case is counted as well.
    mincalls = -1;
    adapt(&ndim, &mincalls, &maxcalls, smooth, &tol, &rel, &worklen, work.data(), &out1, &out2,
          &status);
    mincalls = 0;
    // The box is passed in steps of ndim: four slices of 2 reals, then the remaining 6 as scratch.
    adbase(&ndim, &mincalls, &maxcalls, smooth, &tol, &rel, &out1, &out2, &nregions, &maxregions,
           &rulecalls, &rulelen, regerrors, regvalues, heap, reglowers, reguppers, regmeshes,
           weights, generators, box, box + ndim, box + 2 * ndim, box + 3 * ndim, box + 4 * ndim,
           &status);
    // Needs the nregions, heap and regerrors that adbase leaves behind, so it cannot move above
    // that call.
    trestr(&one, &nregions, heap, regerrors);
    bsinit(&ndim, rw, &rulelen, generators);
    rulnrm(&rulelen, &nnull, rulepoints, rw, &rulecon);
    value += fulsum(&ndim, half2, half2, point2, gen, smooth);
    basrul(&ndim, zero2, one2, half2, smooth, weights, &rulelen, generators, center2, point2, &out1,
           &out2);
    differ(&ndim, zero2, one2, half2, point2, differences, smooth, &divaxis, &difcalls);
    value += bvnu(&h, &k, &rho) + bvn(lower2, upper2, kinds2, &rho) + mvbvu(&h, &k, &rho) +
             mvbvn(lower2, upper2, kinds2, &rho);
    // One odd and two even values, small and large, so that code choosing its path by this
    // argument is run on more than one kind.
    for (const int* n : {&one, &four, &big_nu}) {
      value += mvbvtl(n, &h, &k, &rho) + mvbvt(n, lower2, upper2, kinds2, &rho) +
               mvbvtc(n, lower2, upper2, kinds2, &rho);
      // Returns its result through out1, so it is not part of the sum in `value`.
      smvbvt(&out1, n, lower2, upper2, kinds2, &rho);
      value += studnt(n, &z) + mvstdt(n, &z) + stdinv(n, &p) + stdjac(n, &z);
    }
    value += phi(&z) + mvphi(&z) + phinv(&p);
  });
  EXPECT_EQ(seen, 0);
  // A single NaN or infinity among the added results makes the sum non-finite, so this one check
  // covers them all.
  EXPECT_TRUE(std::isfinite(value));
  EXPECT_GT(nregions, 1);  // the engine really ran
}

TEST(Allocation, ContextCallsDoNotAllocate) {
  const auto problems = tavolimbra::testing::battery();
  tavolimbra::Context context;  // its storage is allocated here, once
  double total = 0.0;
  const long seen = allocations_of([&] {
    for (const auto& p : problems) {
      const tavolimbra::RectangleProblem v = p.view();
      // Each problem is answered twice, by evaluate and by the method for its family, so both ways
      // in are counted.
      total += context.evaluate(v).value;
      total +=
          v.family == tavolimbra::Family::normal
              ? context
                    .normal(v.n, v.lower, v.upper, v.kinds, v.corr, v.maxcalls, v.abstol, v.reltol)
                    .value
              : context
                    .student_t(v.n, v.nu, v.lower, v.upper, v.kinds, v.corr, v.maxcalls, v.abstol,
                               v.reltol)
                    .value;
    }
  });
  EXPECT_EQ(seen, 0);
  // Also fails if a result was NaN, because a comparison with NaN is false.
  EXPECT_GT(total, 0.0);
}

}  // namespace
