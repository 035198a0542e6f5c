// The array forms of the normal kernels of normal_inl.hpp, compiled once per instruction set
// and dispatched to the best one the processor has. Full vectors are loaded and stored as
// they are; the last partial vector goes through a padded buffer, so an element's result
// never depends on where it sits in the array.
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

// out[i] = kernel(d, x[i]) over full vectors, then the remainder padded with `pad`.
template <class Kernel>
HWY_INLINE void Apply(const double* x, double* out, std::size_t n, double pad, Kernel kernel) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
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

void PhiArray(const double* x, double* out, std::size_t n) {
  Apply(x, out, n, 0.0, [](auto d, auto v) { return Phi(d, v); });
}
void PhiSfArray(const double* x, double* out, std::size_t n) {
  Apply(x, out, n, 0.0, [](auto d, auto v) { return Phi(d, hn::Neg(v)); });
}
void LogPhiArray(const double* x, double* out, std::size_t n) {
  Apply(x, out, n, 0.0, [](auto d, auto v) { return LogPhi(d, v); });
}
void LogPhiSfArray(const double* x, double* out, std::size_t n) {
  Apply(x, out, n, 0.0, [](auto d, auto v) { return LogPhi(d, hn::Neg(v)); });
}
void PhiInverseArray(const double* p, double* out, std::size_t n) {
  Apply(p, out, n, 0.5, [](auto d, auto v) { return PhiInverse(d, v); });
}
void PhiInverseSfArray(const double* q, double* out, std::size_t n) {
  Apply(q, out, n, 0.5, [](auto d, auto v) { return hn::Neg(PhiInverse(d, v)); });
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
