// The bivariate routines through their exported names on a fixed cycle of inputs: limits on
// a grid of -2 .. 2 in steps of 1/2 and correlations -0.9, -0.5, 0, 0.5, 0.95 (each branch of
// the normal quadrant), rectangles [h, h + 1] x [k, k + 1], and t at 3 and 30 degrees.
#include <benchmark/benchmark.h>

#include <vector>

#include "tavolimbra/tavolimbra.h"

namespace {

// Each case holds one point in two shapes: h, k and rho as scalars, and the unit rectangle as
// arrays. The routines take addresses, so the values sit in fields ready to point at.
struct Case {
  double h, k, rho;
  double lower[2], upper[2];
};

// Built once, on the first call: 5 correlations times 81 limit pairs, 405 cases. The correlation
// changes slowest, so 81 consecutive calls share it.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> c;
    for (double rho : {-0.9, -0.5, 0.0, 0.5, 0.95})
      for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) {
          const double h = -2.0 + 0.5 * i, k = -2.0 + 0.5 * j;
          c.push_back({h, k, rho, {h, k}, {h + 1.0, k + 1.0}});
        }
    return c;
  }();
  return all;
}

const int two_sided[2] = {2, 2};

// Call is a template parameter, so the lambda can be inlined and no indirect call is timed.
template <class Call>
void run(benchmark::State& state, Call call) {
  const auto& c = cases();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(call(c[i]));
    // Wraps by comparison, which keeps an integer division out of the timed loop.
    i = i + 1 == c.size() ? 0 : i + 1;
  }
}

void BM_bvnu(benchmark::State& s) {
  run(s, [](const Case& c) { return bvnu_(&c.h, &c.k, &c.rho); });
}
void BM_bvn(benchmark::State& s) {
  run(s, [](const Case& c) { return bvn_(c.lower, c.upper, two_sided, &c.rho); });
}
void BM_mvbvu(benchmark::State& s) {
  run(s, [](const Case& c) { return mvbvu_(&c.h, &c.k, &c.rho); });
}
void BM_mvbvn(benchmark::State& s) {
  run(s, [](const Case& c) { return mvbvn_(c.lower, c.upper, two_sided, &c.rho); });
}
void BM_mvbvtl(benchmark::State& s) {
  const int nu = static_cast<int>(s.range(0));
  run(s, [nu](const Case& c) { return mvbvtl_(&nu, &c.h, &c.k, &c.rho); });
}
void BM_mvbvt(benchmark::State& s) {
  const int nu = static_cast<int>(s.range(0));
  run(s, [nu](const Case& c) { return mvbvt_(&nu, c.lower, c.upper, two_sided, &c.rho); });
}
void BM_smvbvt(benchmark::State& s) {
  const int nu = static_cast<int>(s.range(0));
  // The result comes back through the first argument, so the lambda returns it for DoNotOptimize
  // to keep.
  run(s, [nu](const Case& c) {
    double value;
    smvbvt_(&value, &nu, c.lower, c.upper, two_sided, &c.rho);
    return value;
  });
}
void BM_mvbvtc(benchmark::State& s) {
  const int nu = static_cast<int>(s.range(0));
  run(s, [nu](const Case& c) { return mvbvtc_(&nu, c.lower, c.upper, two_sided, &c.rho); });
}

BENCHMARK(BM_bvnu);
BENCHMARK(BM_bvn);
BENCHMARK(BM_mvbvu);
BENCHMARK(BM_mvbvn);
// The arguments become part of the names, as in BM_mvbvtl/3, under which the summary table looks
// up its rows.
BENCHMARK(BM_mvbvtl)->Arg(3)->Arg(30);
BENCHMARK(BM_mvbvt)->Arg(3)->Arg(30);
BENCHMARK(BM_smvbvt)->Arg(3)->Arg(30);
BENCHMARK(BM_mvbvtc)->Arg(3)->Arg(30);

}  // namespace
