// Time to a tolerance of the lattice driver (Method::lattice, one thread) against the plain
// scalar randomized Richtmyer code of plain_lattice.hpp, both measured in this run on the
// same problems: equicorrelated orthants (rho = 1/2) and multiple-testing rectangles (a
// random three-factor correlation, every variable inside +-c with P about 1/2), normal.
// Then the two single goals: a 100-variable equicorrelated orthant to 1e-4 and a
// 1000-variable three-factor rectangle to 1e-3. A plain run that spends its budget gives a
// lower bound of the ratio (marked >).
//
// Run: build/bench/tavolimbra_goals_bench [--quick | --factor]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "bench/lattice/plain_lattice.hpp"
#include "bench/lattice/problems.hpp"
#include "structure/structure.hpp"

namespace {

// The best of at least 3 runs, repeated until they add up to 0.2 s (a run below a
// millisecond is otherwise at the mercy of one interruption on a shared machine); a run
// longer than 0.3 s once.
double seconds_of(const std::function<void()>& run) {
  double best = 1e300, total = 0.0;
  for (int i = 0; i < 3 || (total < 0.2 && i < 1000); ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
    total += s;
    if (s > 0.3) break;
  }
  return best;
}

double library_seconds(const bench::Case& c, double tol, tavolimbra::Result& r) {
  const auto p = tavolimbra::Problem::student_t(c.lower, c.upper, c.cov, c.nu);
  tavolimbra::Options o;
  o.method = tavolimbra::Method::lattice;
  o.abs_tol = tol;
  o.rel_tol = 0.0;
  o.max_evaluations = 2'000'000'000;
  o.threads = 1;
  return seconds_of([&] { r = tavolimbra::probability(p, o); });
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  // --factor: only the three-factor rectangles of the default method (the last table).
  const bool factor_only = argc > 1 && std::strcmp(argv[1], "--factor") == 0;
  std::mt19937_64 rng(20270102);
  const std::vector<std::size_t> sizes =
      quick ? std::vector<std::size_t>{20} : std::vector<std::size_t>{20, 100, 1000};
  std::printf("%-8s %5s %7s | %10s %11s %9s | %10s %11s %9s %s | %8s\n", "problem", "n", "tol",
              "library s", "evaluations", "error", "plain s", "evaluations", "error", "conv",
              "ratio");
  for (std::size_t n : factor_only ? std::vector<std::size_t>{} : sizes) {
    for (const bench::Case& c :
         {bench::orthant(n, tavolimbra::inf), bench::multiple_testing(n, tavolimbra::inf, rng)}) {
      for (double tol : {1e-3, 1e-4, 1e-5}) {
        // The plain code needs many minutes where the tolerance is tight and n large: the
        // run keeps to the pairs that end within about a minute each.
        if (n > 20 && tol < 1e-4) continue;
        if (n > 100 && tol < 1e-3) continue;
        if (quick && tol < 1e-4) continue;
        tavolimbra::Result lib;
        const double ls = library_seconds(c, tol, lib);
        bench::PlainResult plain;
        const std::int64_t budget =
            static_cast<std::int64_t>(quick ? 2e5 : std::min(2e8, 4e8 / static_cast<double>(n)));
        const double ps = seconds_of(
            [&] { plain = bench::plain_richtmyer(c.lower, c.upper, c.cov, c.nu, tol, budget, 7); });
        std::printf("%-8s %5zu %7.0e | %10.4f %11lld %9.2e | %10.4f %11lld %9.2e %4s | %s%7.1f\n",
                    c.name.c_str(), n, tol, ls, static_cast<long long>(lib.evaluations), lib.error,
                    ps, static_cast<long long>(plain.evaluations), plain.error,
                    plain.converged ? "yes" : "no", plain.converged ? " " : ">", ps / ls);
        std::fflush(stdout);
      }
    }
  }
  if (!quick) {
    tavolimbra::Result r;
    const double s1 =
        factor_only ? NAN : library_seconds(bench::orthant(100, tavolimbra::inf), 1e-4, r);
    std::printf("\n100-variable equicorrelated orthant to 1e-4: %.4f s (error %.2e, %lld points)\n",
                s1, r.error, static_cast<long long>(r.evaluations));
    const double s2 =
        factor_only ? NAN
                    : library_seconds(bench::multiple_testing(1000, tavolimbra::inf, rng), 1e-3, r);
    std::printf("1000-variable three-factor rectangle to 1e-3: %.4f s (error %.2e, %lld points)\n",
                s2, r.error, static_cast<long long>(r.evaluations));
    // The default method on three-factor rectangles takes the low-rank integrand: from the
    // dense matrix (the Problem built in the timed part, so its checks and the detection
    // count) and from the loadings, against Method::lattice on the same problem in this run.
    std::printf("\nthree-factor rectangles, default method (low-rank integrand):\n");
    std::printf("%5s %4s %7s | %10s %11s %9s | %10s %10s %11s %9s %9s | %7s %7s\n", "n", "nu",
                "tol", "lattice s", "evaluations", "value", "matrix s", "loadings s", "evaluations",
                "error", "value", "ratio m", "ratio l");
    // Normal, and Student t with nu = 5 at 1000 variables (the chi scale one more coordinate).
    const std::pair<std::size_t, double> shapes[] = {
        {100, tavolimbra::inf}, {300, tavolimbra::inf}, {1000, tavolimbra::inf}, {1000, 5.0}};
    for (const auto& [n, nu] : shapes) {
      const bench::Case c = bench::multiple_testing(n, nu, rng);
      for (double tol : {1e-3, 1e-4}) {
        // Beyond 100 variables 1e-4 takes Method::lattice more than a minute: not run (nan).
        const bool run_dense = n <= 100 || tol >= 1e-3;
        tavolimbra::Options o;
        o.abs_tol = tol;
        o.rel_tol = 0.0;
        o.max_evaluations = 2'000'000'000;
        o.threads = 1;
        tavolimbra::Result dense;
        const double ls = run_dense ? library_seconds(c, tol, dense) : NAN;  // Method::lattice
        tavolimbra::Result from_matrix, from_loadings;
        const double ms = seconds_of([&] {
          from_matrix = tavolimbra::probability(
              tavolimbra::Problem::student_t(c.lower, c.upper, c.cov, nu), o);
        });
        const double fs = seconds_of([&] {
          from_loadings =
              tavolimbra::probability(tavolimbra::Problem::student_t_factor(
                                          c.lower, c.upper, c.loadings, c.uniquenesses, nu),
                                      o);
        });
        std::printf(
            "%5zu %4g %7.0e | %10.4f %11lld %9.6f | %10.4f %10.4f %11lld %9.2e %9.6f | %7.1f "
            "%7.1f\n",
            n, nu, tol, ls, static_cast<long long>(dense.evaluations), dense.value, ms, fs,
            static_cast<long long>(from_matrix.evaluations), from_matrix.error, from_matrix.value,
            ls / ms, ls / fs);
        std::fflush(stdout);
        if (n == 1000 && nu == tavolimbra::inf && tol == 1e-3) {
          // What the detection costs against the call: the factor search alone, and the
          // whole construction of the Problem (its checks of the matrix included).
          std::vector<double> l, d;
          const double detect = seconds_of([&] {
            if (!tavolimbra::structure::find_factors(c.cov, n, l, d)) std::printf("not found\n");
          });
          const double build =
              seconds_of([&] { (void)tavolimbra::Problem::normal(c.lower, c.upper, c.cov); });
          std::printf(
              "  n = 1000: detection %.4f s, the Problem from the matrix %.4f s, the "
              "call %.4f s\n",
              detect, build, ms);
        }
      }
    }
  }
  return 0;
}
