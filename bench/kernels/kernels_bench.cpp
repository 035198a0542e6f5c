// Per-element times of the vector normal kernels (Phi, Phi^-1) and of the lattice
// integrand's variable step (Phi of the interval, the product, the draw by Phi^-1), and the
// time per multiply-add of the integrand's inner products at n = 1000, for the numerics
// layer's kernels against the kernels they replaced (baseline_kernels.hpp), in one run on one
// core; then the time of a 100-variable equicorrelated orthant (rho = 1/2) to 1e-4 with
// Method::lattice on one thread (with --orthant only, it prints just that time, so that the
// same program built on another version of the library gives the other side).
//
// Run: build/bench/tavolimbra_kernels_bench [--orthant]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "bench/kernels/baseline_kernels.hpp"
#include "lattice/kernels.hpp"
#include "numerics/normal.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace {

using tavolimbra::baseline::block_points;
using V = std::vector<double>;

// Best of five timings of `calls` calls, in seconds per call.
double seconds_per_call(const std::function<void()>& f, int calls) {
  double best = 1e300;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count() / calls);
  }
  return best;
}

void report(const char* what, double before_ns, double after_ns, const char* unit) {
  std::printf("%-44s %9.3f %9.3f %8.2fx  %s\n", what, before_ns, after_ns, before_ns / after_ns,
              unit);
}

double orthant_seconds(double* value) {
  const std::size_t n = 100;
  V cov(n * n, 0.5);
  for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
  const auto problem = tavolimbra::Problem::normal(V(n, -tavolimbra::inf), V(n, 0.0), cov);
  tavolimbra::Options o;
  o.abs_tol = 1e-4;
  o.method = tavolimbra::Method::lattice;
  o.threads = 1;
  o.max_evaluations = 100'000'000;
  tavolimbra::Result r;
  const double s = seconds_per_call([&] { r = tavolimbra::probability(problem, o); }, 3);
  *value = r.value;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--orthant") == 0) {
    double value;
    const double s = orthant_seconds(&value);
    std::printf("orthant n=100 rho=1/2 1e-4 lattice 1 thread: %.2f ms (P = %.6g, exact %.6g)\n",
                1e3 * s, value, 1.0 / 101.0);
    return 0;
  }
  namespace base = tavolimbra::baseline;
  namespace lat = tavolimbra::lattice;
  namespace num = tavolimbra::numerics;
  std::mt19937_64 rng(20270102);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal;
  // Eight blocks of arguments (in L1), as the integrand sees them: limits of a few standard
  // deviations, probabilities spread over (0, 1).
  constexpr int blocks = 8;
  constexpr int count = blocks * block_points;
  V z(count), p(count), lo(count), hi(count), w(count), f(count), y(count), out(count);
  for (int i = 0; i < count; ++i) {
    z[i] = 6.0 * unit(rng) - 3.0;
    p[i] = unit(rng);
    const double a = 2.5 * normal(rng), b = 2.5 * normal(rng);
    lo[i] = std::min(a, b);
    hi[i] = std::max(a, b);
    w[i] = unit(rng);
  }
  const int calls = 2000;
  const double per_element = 1e9 / count;
  std::printf("vector kernels on %s; times in ns%44s\n", num::vector_target(), "");
  std::printf("%-44s %9s %9s %9s\n", "", "before", "after", "ratio");
  const double phi_before = seconds_per_call(
      [&] {
        for (int b = 0; b < blocks; ++b)
          base::phi_block(&z[b * block_points], &out[b * block_points]);
      },
      calls);
  const double phi_after = seconds_per_call(
      [&] {
        for (int b = 0; b < blocks; ++b) {
          num::phi(&z[b * block_points], &out[b * block_points], block_points);
        }
      },
      calls);
  report("Phi, per element", phi_before * per_element, phi_after * per_element, "ns");
  const double inv_before = seconds_per_call(
      [&] {
        for (int b = 0; b < blocks; ++b) {
          base::phi_inverse_block(&p[b * block_points], &out[b * block_points]);
        }
      },
      calls);
  const double inv_after = seconds_per_call(
      [&] {
        for (int b = 0; b < blocks; ++b) {
          num::phi_inverse(&p[b * block_points], &out[b * block_points], block_points);
        }
      },
      calls);
  report("Phi^-1, per element", inv_before * per_element, inv_after * per_element, "ns");
  // A variable step with a draw, f reset to 1 first (in both) so that it never underflows.
  struct Kind {
    const char* name;
    base::StepKind old_kind;
    lat::StepKind new_kind;
  };
  const Kind kinds[] = {
      {"variable step, one open end, per element", base::StepKind::lower_open,
       lat::StepKind::lower_open},
      {"variable step, two ends, per element", base::StepKind::general, lat::StepKind::general}};
  for (const Kind& k : kinds) {
    const double before = seconds_per_call(
        [&] {
          for (int b = 0; b < blocks; ++b) {
            const int o = b * block_points;
            std::fill(f.begin() + o, f.begin() + o + block_points, 1.0);
            base::step_block(k.old_kind, &lo[o], &hi[o], &w[o], &f[o], &y[o]);
          }
        },
        calls);
    const double after = seconds_per_call(
        [&] {
          for (int b = 0; b < blocks; ++b) {
            const int o = b * block_points;
            std::fill(f.begin() + o, f.begin() + o + block_points, 1.0);
            lat::step_block(k.new_kind, true, &lo[o], &hi[o], &w[o], &f[o], &y[o], block_points);
          }
        },
        calls);
    report(k.name, before * per_element, after * per_element, "ns");
  }
  // Inner products of every step of a 1000-step factor over one block of points: row by row
  // (before) and in panels (after).
  const std::size_t n = 1000;
  V coefficients(n * (n - 1) / 2), ys(n * block_points), sums(lat::panel_steps * block_points);
  for (double& c : coefficients) c = 0.2 * unit(rng) - 0.1;
  for (double& v : ys) v = normal(rng);
  const double madds = static_cast<double>(block_points) * static_cast<double>(n * (n - 1) / 2);
  const double ip_before = seconds_per_call(
      [&] { base::all_inner_products(coefficients.data(), n, ys.data(), sums.data()); }, 20);
  const double ip_after = seconds_per_call(
      [&] {
        std::size_t first = 0, width = 0;
        for (std::size_t k = 0; k < n; ++k) {
          if (k == first + width) {
            first = k;
            width = std::min(lat::panel_steps, n - k);
            lat::panel_sums(coefficients.data(), first, width, ys.data(), sums.data(),
                            block_points);
          }
          lat::add_products(coefficients.data() + k * (k - 1) / 2, first, k, ys.data(),
                            sums.data() + (k - first) * block_points, block_points);
        }
      },
      20);
  report("inner products n = 1000, per multiply-add", 1e9 * ip_before / madds,
         1e9 * ip_after / madds, "ns");
  double value;
  const double s = orthant_seconds(&value);
  std::printf("orthant n=100 rho=1/2 1e-4 lattice 1 thread: %.2f ms (P = %.6g, exact %.6g)\n",
              1e3 * s, value, 1.0 / 101.0);
  return 0;
}
