// The array forms of the normal kernels of normal_inl.hpp, compiled once per instruction set
// and dispatched to the best one the processor has. Full vectors are loaded and stored as
// they are; the last partial vector goes through a padded buffer, so an element's result
// never depends on where it sits in the array.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "numerics/normal.hpp"
#include "numerics/simd_targets.hpp"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "numerics/normal_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "numerics/normal_inl.hpp"

HWY_BEFORE_NAMESPACE();
namespace tavolimbra::numerics::HWY_NAMESPACE {
namespace {

// Vectors per group: enough independent chains to cover the latency of the kernels' long
// recurrences, few enough to stay in the registers.
constexpr int group_vectors = 4;
// Phi's Horner chain keeps two registers per vector, so its groups can be larger.
constexpr int phi_group_vectors = 8;

// out[i] = kernel(d, x[i]) over groups of full vectors, then single vectors, then the
// remainder padded with `pad`.
template <int G = group_vectors, class Kernel>
HWY_INLINE void Apply(const double* x, double* out, std::size_t n, double pad, Kernel kernel) {
  using D = hn::ScalableTag<double>;
  const D d;
  const GroupTag<D, G> g;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + G * lanes <= n; i += G * lanes) {
    StoreU(kernel(g, LoadU(g, x + i)), g, out + i);
  }
  for (; i + lanes <= n; i += lanes) hn::StoreU(kernel(d, hn::LoadU(d, x + i)), d, out + i);
  if (i < n) {
    HWY_ALIGN double buffer[HWY_MAX_BYTES / sizeof(double)];
    for (std::size_t j = 0; j < lanes; ++j) buffer[j] = pad;
    std::memcpy(buffer, x + i, (n - i) * sizeof(double));
    hn::Store(kernel(d, hn::Load(d, buffer)), d, buffer);
    std::memcpy(out + i, buffer, (n - i) * sizeof(double));
  }
}

}  // namespace

// The kernels as function objects, inlined into Apply's loops.
#define TAVOLIMBRA_KERNEL(Name, expression)   \
  struct Name {                               \
    template <class T, class V>               \
    HWY_INLINE V operator()(T d, V v) const { \
      return expression;                      \
    }                                         \
  };
TAVOLIMBRA_KERNEL(PhiKernel, Phi(d, v))
TAVOLIMBRA_KERNEL(PhiSfKernel, Phi(d, Neg(v)))
TAVOLIMBRA_KERNEL(LogPhiKernel, LogPhi(d, v))
TAVOLIMBRA_KERNEL(LogPhiSfKernel, LogPhi(d, Neg(v)))
TAVOLIMBRA_KERNEL(PhiInverseKernel, PhiInverse(d, v))
TAVOLIMBRA_KERNEL(DensityKernel, Density(d, v))
#undef TAVOLIMBRA_KERNEL

void PhiArray(const double* x, double* out, std::size_t n) {
  Apply<phi_group_vectors>(x, out, n, 0.0, PhiKernel());
}
void PhiSfArray(const double* x, double* out, std::size_t n) {
  Apply<phi_group_vectors>(x, out, n, 0.0, PhiSfKernel());
}
void LogPhiArray(const double* x, double* out, std::size_t n) {
  Apply(x, out, n, 0.0, LogPhiKernel());
}
void LogPhiSfArray(const double* x, double* out, std::size_t n) {
  Apply(x, out, n, 0.0, LogPhiSfKernel());
}
// Phi^-1 with the tail arm on a compact list (PhiInverseCompacted) over whole vectors, in
// chunks; the last partial vector by Apply. In place is fine: each chunk reads its values
// before it writes them.
void PhiInverseArray(const double* p, double* out, std::size_t n) {
  const hn::ScalableTag<double> d;
  const std::size_t whole = n / hn::Lanes(d) * hn::Lanes(d);
  for (std::size_t i = 0; i < whole; i += compact_capacity) {
    PhiInverseCompacted<group_vectors>(d, p + i, out + i, std::min(compact_capacity, whole - i));
  }
  Apply(p + whole, out + whole, n - whole, 0.5, PhiInverseKernel());
}
void PhiInverseSfArray(const double* q, double* out, std::size_t n) {
  PhiInverseArray(q, out, n);
  for (std::size_t i = 0; i < n; ++i) out[i] = -out[i];
}
void DensityArray(const double* x, double* out, std::size_t n) {
  Apply(x, out, n, 0.0, DensityKernel());
}
const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace tavolimbra::numerics::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tavolimbra::numerics {

HWY_EXPORT(PhiArray);
HWY_EXPORT(PhiSfArray);
HWY_EXPORT(LogPhiArray);
HWY_EXPORT(LogPhiSfArray);
HWY_EXPORT(PhiInverseArray);
HWY_EXPORT(PhiInverseSfArray);
HWY_EXPORT(DensityArray);
HWY_EXPORT(TargetName);

void phi(const double* x, double* out, std::size_t n) { HWY_DYNAMIC_DISPATCH(PhiArray)(x, out, n); }
void phi_sf(const double* x, double* out, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(PhiSfArray)(x, out, n);
}
void log_phi(const double* x, double* out, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(LogPhiArray)(x, out, n);
}
void log_phi_sf(const double* x, double* out, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(LogPhiSfArray)(x, out, n);
}
void phi_inverse(const double* p, double* out, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(PhiInverseArray)(p, out, n);
}
void phi_inverse_sf(const double* q, double* out, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(PhiInverseSfArray)(q, out, n);
}
void density(const double* x, double* out, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(DensityArray)(x, out, n);
}

double phi(double x) {
  double r;
  phi(&x, &r, 1);
  return r;
}
double phi_inverse(double p) {
  double r;
  phi_inverse(&p, &r, 1);
  return r;
}
double log_phi(double x) {
  double r;
  log_phi(&x, &r, 1);
  return r;
}

const char* vector_target() { return HWY_DYNAMIC_DISPATCH(TargetName)(); }

}  // namespace tavolimbra::numerics
#endif
