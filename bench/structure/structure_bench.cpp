// Time and accuracy of the structured paths against the lattice driver on the same problems,
// one thread, one run: a one-factor rectangle of 1000 variables (P about 0.7, loadings of
// either sign) to 1e-8 and 1e-10 with the default method, from loadings and from the dense
// matrix, and the same loadings for t and split into two factors; 400 variables in 160 blocks
// (pairs and triples of correlated variables); 20000 independent variables. Ratios are of the same
// run; the exact reference of the factor problem is its factor integral at 1e-13.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace {

using tavolimbra::Method;
using tavolimbra::Options;
using tavolimbra::Problem;
using tavolimbra::Result;
using V = std::vector<double>;

// Runs f `repeats` times and keeps the shortest wall time, since interruptions only ever lengthen
// a run. The callers' lambdas assign their result to a captured variable, so after the call it
// holds the result of the last run, not necessarily the fastest. With `repeats` below 1, f never
// runs and 1e300 comes back.
template <class F>
double best_ms(F&& f, int repeats) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

// Only the absolute tolerance, the method and the evaluation limit are set; every other option
// keeps the library's default.
Options tolerance(double abs_tol, Method method = Method::automatic) {
  Options o;
  o.abs_tol = abs_tol;
  o.method = method;
  o.max_evaluations = 100'000'000;
  return o;
}

// Prints one table line in the column order of the header in main. The third number is the
// distance from `reference`, to be read against the error the library itself reports just before
// it.
void row(const char* what, const Result& r, double ms, double reference) {
  std::printf("| %s | %.12g | %.2g | %.2g | %s | %lld | %.2f |\n", what, r.value, r.error,
              std::fabs(r.value - reference), tavolimbra::to_string(r.method),
              static_cast<long long>(r.evaluations), ms);
}

}  // namespace

int main() {
  std::printf("| problem | value | error | true error | method | evaluations | ms |\n");
  std::printf("|---|---:|---:|---:|---|---:|---:|\n");
  {
    const std::size_t n = 1000;
    // The fixed seed and the order of the draws (loading, lower, upper) define the problem;
    // reordering them changes every row below.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> load(0.2, 0.9), limit(3.0, 4.0);
    V l(n), d(n), lower(n), upper(n), cov(n * n);
    for (std::size_t i = 0; i < n; ++i) {
      l[i] = load(rng) * (i % 7 == 0 ? -1 : 1);
      // Loading and residual give unit variance: a loading of -0.5 leaves d = 0.75, and 0.25 +
      // 0.75 = 1. This is why the dense matrix below can put 1.0 on its diagonal and describe the
      // same distribution.
      d[i] = 1 - l[i] * l[i];
      lower[i] = -limit(rng);
      upper[i] = limit(rng);
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) cov[i * n + j] = i == j ? 1.0 : l[i] * l[j];
    const Problem from_loadings = Problem::factor(lower, upper, l, d);
    const Problem dense = Problem::normal(lower, upper, cov);
    // Serves the dense and lattice rows too, as both problems have the same probability.
    const double exact = tavolimbra::probability(from_loadings, tolerance(1e-13)).value;
    for (double tol : {1e-8, 1e-10}) {
      Result r;
      const double ms =
          best_ms([&] { r = tavolimbra::probability(from_loadings, tolerance(tol)); }, 5);
      char what[96];
      std::snprintf(what, sizeof what, "one factor, n = 1000, loadings, %g", tol);
      row(what, r, ms, exact);
      const double dense_ms =
          best_ms([&] { r = tavolimbra::probability(dense, tolerance(tol)); }, 5);
      std::snprintf(what, sizeof what, "one factor, n = 1000, dense matrix, %g", tol);
      row(what, r, dense_ms, exact);
    }
    Result g;
    // Run once and at 1e-3, far looser than the rows above, so the times compare different
    // accuracies.
    const double lattice_ms =
        best_ms([&] { g = tavolimbra::probability(dense, tolerance(1e-3, Method::lattice)); }, 1);
    row("one factor, n = 1000, lattice driver, 1e-3", g, lattice_ms, exact);

    // Student t (nu = 5) with the same loadings, and two factors (the loadings split into
    // 0.8 l and +-0.5 l).
    V abs_l(n), l2(2 * n);
    // l2 holds two loadings per variable, side by side. For |l| = 0.5 they are 0.4 and 0.25 in
    // size, whose squares sum to 0.2225 instead of 0.25; with d unchanged this is a distribution
    // of its own, so it needs its own reference.
    for (std::size_t i = 0; i < n; ++i) {
      abs_l[i] = std::fabs(l[i]);
      l2[2 * i] = 0.8 * abs_l[i];
      l2[2 * i + 1] = (i % 3 == 0 ? -0.5 : 0.5) * abs_l[i];
    }
    const Problem t = Problem::student_t_factor(lower, upper, abs_l, d, 5.0);
    const Problem two = Problem::factor(lower, upper, l2, d);
    // References come from the same paths at tolerances at least 10,000 times tighter than the
    // rows they judge.
    const double t_exact = tavolimbra::probability(t, tolerance(1e-9)).value;
    const double two_exact = tavolimbra::probability(two, tolerance(1e-10)).value;
    for (double tol : {1e-3, 1e-4}) {
      Result r;
      const double ms = best_ms([&] { r = tavolimbra::probability(t, tolerance(tol)); }, 1);
      char what[96];
      std::snprintf(what, sizeof what, "t, nu = 5, one factor, n = 1000, %g", tol);
      row(what, r, ms, t_exact);
    }
    const double t_lattice_ms =
        best_ms([&] { g = tavolimbra::probability(t, tolerance(1e-3, Method::lattice)); }, 1);
    row("t, nu = 5, one factor, n = 1000, lattice driver, 1e-3", g, t_lattice_ms, t_exact);
    for (double tol : {1e-4, 1e-6}) {
      Result r;
      const double ms = best_ms([&] { r = tavolimbra::probability(two, tolerance(tol)); }, 1);
      char what[96];
      std::snprintf(what, sizeof what, "two factors, n = 1000, %g", tol);
      row(what, r, ms, two_exact);
    }
  }
  {
    // 80 pairs and 80 triples, correlations 0.3 to 0.7, every variable inside +-2.5 to +-3.5.
    const std::size_t blocks = 160, n = 400;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> rho(0.3, 0.7), limit(2.5, 3.5);
    V cov(n * n, 0.0), lower(n), upper(n);
    std::size_t at = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::size_t size = b % 2 == 0 ? 2 : 3;
      for (std::size_t i = at; i < at + size; ++i)
        for (std::size_t j = at; j < at + size; ++j) cov[i * n + j] = i == j ? 1.0 : 0.0;
      // One draw per pair, mirrored to keep the matrix symmetric. Any three correlations from 0.3
      // to 0.7 give a positive definite triple: the smallest determinant, with all at 0.7, is 1 +
      // 0.686 - 1.47 = 0.216.
      for (std::size_t i = at; i < at + size; ++i)
        for (std::size_t j = at; j < i; ++j) cov[i * n + j] = cov[j * n + i] = rho(rng);
      at += size;
    }
    for (std::size_t i = 0; i < n; ++i) {
      lower[i] = -limit(rng);
      upper[i] = limit(rng);
    }
    const Problem p = Problem::normal(lower, upper, cov);
    Result fine;
    tavolimbra::probability(p, tolerance(1e-12));
    fine = tavolimbra::probability(p, tolerance(1e-12));
    for (double tol : {1e-4, 1e-6}) {
      Result r;
      const double ms = best_ms([&] { r = tavolimbra::probability(p, tolerance(tol)); }, 3);
      char what[96];
      std::snprintf(what, sizeof what, "160 blocks, n = 400, %g", tol);
      row(what, r, ms, fine.value);
    }
    Result g;
    // Same tolerance as the first row of this problem, so those two times compare directly.
    const double lattice_ms =
        best_ms([&] { g = tavolimbra::probability(p, tolerance(1e-4, Method::lattice)); }, 1);
    row("160 blocks, n = 400, lattice driver, 1e-4", g, lattice_ms, fine.value);
  }
  {
    const std::size_t n = 20000;
    // The empty covariance stands for independence; a dense matrix would need 400 million doubles,
    // about 3.2 GB.
    const Problem p = Problem::normal(V(n, -3.5), V(n, 3.5), V{});
    const double one = tavolimbra::normal_cdf(3.5) - tavolimbra::normal_cdf(-3.5);
    Result r;
    const double ms = best_ms([&] { r = tavolimbra::probability(p, tolerance(1e-6)); }, 5);
    // The exact answer is the single-variable probability to the power n, taken through the
    // logarithm: about 0.999535 to the 20000th, or 9.1e-5. The tolerance of 1e-6 is thus roughly
    // one percent of the value.
    row("independent, n = 20000, 1e-6", r, ms, std::exp(n * std::log(one)));
  }
}
