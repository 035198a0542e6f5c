// The univariate routines, each called through its exported name on a fixed cycle of 256
// inputs: distribution functions on z = -8 .. 8 in steps of 1/16, quantiles on p = (k +
// 1/2)/256, which reaches both tails, and the t routines at 3 and 30 degrees of freedom.
#include <benchmark/benchmark.h>

#include <array>

#include "tavolimbra/tavolimbra.h"

namespace {

constexpr std::size_t cycle = 256;

std::array<double, cycle> abscissae() {
  std::array<double, cycle> z{};
  for (std::size_t k = 0; k < cycle; ++k) z[k] = -8.0 + static_cast<double>(k) / 16.0;
  return z;
}

std::array<double, cycle> probabilities() {
  std::array<double, cycle> p{};
  for (std::size_t k = 0; k < cycle; ++k) p[k] = (static_cast<double>(k) + 0.5) / 256.0;
  return p;
}

template <double (*F)(const double*)>
void one_argument(benchmark::State& state, const std::array<double, cycle>& inputs) {
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(F(&inputs[k]));
    k = (k + 1) % cycle;
  }
}

template <double (*F)(const int*, const double*)>
void with_nu(benchmark::State& state, const std::array<double, cycle>& inputs) {
  const int nu = static_cast<int>(state.range(0));
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(F(&nu, &inputs[k]));
    k = (k + 1) % cycle;
  }
}

void BM_phi(benchmark::State& s) { one_argument<phi_>(s, abscissae()); }
void BM_mvphi(benchmark::State& s) { one_argument<mvphi_>(s, abscissae()); }
void BM_phinv(benchmark::State& s) { one_argument<phinv_>(s, probabilities()); }
void BM_studnt(benchmark::State& s) { with_nu<studnt_>(s, abscissae()); }
void BM_mvstdt(benchmark::State& s) { with_nu<mvstdt_>(s, abscissae()); }
void BM_stdinv(benchmark::State& s) { with_nu<stdinv_>(s, probabilities()); }
void BM_stdjac(benchmark::State& s) { with_nu<stdjac_>(s, abscissae()); }

BENCHMARK(BM_phi);
BENCHMARK(BM_mvphi);
BENCHMARK(BM_phinv);
BENCHMARK(BM_studnt)->Arg(3)->Arg(30);
BENCHMARK(BM_mvstdt)->Arg(3)->Arg(30);
BENCHMARK(BM_stdinv)->Arg(3)->Arg(30);
BENCHMARK(BM_stdjac)->Arg(3)->Arg(30);

}  // namespace
