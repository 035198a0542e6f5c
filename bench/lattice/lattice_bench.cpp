// Time to accuracy of the lattice driver against the adaptive driver and against the plain
// scalar randomized Richtmyer code of plain_lattice.hpp (its own reordered factor, tent, 12
// shifts, 2.5 standard errors, 1.5 times the points per pass), all measured in the same run
// on one core. Problems: orthants
// with equicorrelation 1/2 (exact value 1/(n+1), normal and t alike, since an orthant at the
// centre has the same probability for every elliptical law), one-factor rectangles and
// orthants with a random correlation matrix (no closed form). Prints a table and writes
// the rows as CSV (for docs/lattice_time_to_accuracy.py) to the file given as argument.
//
// Run: build/bench/tavolimbra_lattice_bench [docs/lattice_bench.csv] [--quick]
#include <sys/resource.h>

#include <algorithm>
#include <boost/math/special_functions/gamma.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/lattice/plain_lattice.hpp"
#include "lattice/lattice.hpp"
#include "tavolimbra/tavolimbra.h"
#include "tavolimbra/tavolimbra.hpp"

namespace {

using tavolimbra::inf;
using tavolimbra::Method;
using tavolimbra::Options;
using tavolimbra::Result;
using tavolimbra::Status;
using V = std::vector<double>;

// Matrices are n x n by rows. The field order matters, since orthant and random_rectangle fill a
// Case by position.
struct Case {
  std::string name;
  V lower, upper, cov;
  double nu = inf;
  double exact = std::nan("");  // NaN: no closed form
};

V equicorrelated(std::size_t n, double rho) {
  V cov(n * n, rho);
  for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
  return cov;
}

// A random correlation matrix with a few strong factors: C = D^-1/2 (F F^T + I) D^-1/2.
V random_correlation(std::size_t n, std::mt19937_64& rng) {
  const std::size_t k = 3;
  std::normal_distribution<double> normal;
  // Row i holds the three loadings of variable i.
  V f(n * k);
  for (double& x : f) x = normal(rng) * 0.8;
  V c(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      // The identity term keeps the diagonal at 1 or more and the matrix positive definite, so the
      // scaling below never divides by zero.
      double s = i == j ? 1.0 : 0.0;
      for (std::size_t m = 0; m < k; ++m) s += f[i * k + m] * f[j * k + m];
      c[i * n + j] = s;
    }
  // The roots are copied out first because the scaling loop overwrites the diagonal it would
  // otherwise read.
  V d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = std::sqrt(c[i * n + i]);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) c[i * n + j] /= d[i] * d[j];
  return c;
}

// For n = 5 the exact value is 1/6. The name carries the law, which matters later: the ratio table
// matches rows by name, n and tolerance but not by nu.
Case orthant(std::size_t n, double nu) {
  return {nu == inf ? "orthant" : "orthant_t", V(n, -inf), V(n, 0.0), equicorrelated(n, 0.5), nu,
          1.0 / static_cast<double>(n + 1)};
}

// The generator is passed by reference and moves on with each call, first for the matrix and then
// for the limits. A problem therefore depends on the sizes drawn before it, and --quick gives
// other problems at n = 20 than a full run.
Case random_rectangle(std::size_t n, double nu, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Case c{nu == inf ? "rectangle" : "rectangle_t", V(n), V(n), random_correlation(n, rng), nu};
  // Limits wide enough that the probability stays of order 0.01-0.5 at every n.
  const double width = 1.5 + 0.5 * std::log(static_cast<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    // With n = 5 the width is about 2.30, so lower limits fall between -3.30 and -2.30 and upper
    // ones between 1.84 and 2.84.
    c.lower[i] = -width - u(rng);
    c.upper[i] = width * 0.8 + u(rng);
  }
  return c;
}

// ---- Measurement ------------------------------------------------------------------------------

struct Row {
  // measure fills the first five fields by position, so their order must stay problem, method, n,
  // nu, tol.
  std::string problem, method;
  std::size_t n = 0;
  double nu = inf, tol = 0, seconds = 0, value = 0, error = 0, true_error = std::nan("");
  std::int64_t evaluations = 0;
  Status status = Status::converged;
};

// Keeps the fastest run, since other work on the machine only adds time.
double seconds_of(const std::function<void()>& run, int repeats) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

Row measure(const Case& c, const std::string& method, double tol, std::int64_t budget) {
  Row row{c.name, method, c.lower.size(), c.nu, tol};
  Options o;
  o.abs_tol = tol;
  o.max_evaluations = budget;
  Result r;
  const auto problem = c.nu == inf ? tavolimbra::Problem::normal(c.lower, c.upper, c.cov)
                                   : tavolimbra::Problem::student_t(c.lower, c.upper, c.cov, c.nu);
  std::function<void()> run;
  if (method == "scalar") {
    run = [&] {
      const bench::PlainResult p =
          bench::plain_richtmyer(c.lower, c.upper, c.cov, c.nu, tol, budget, o.seed);
      r.value = p.value;
      r.error = p.error;
      r.evaluations = p.evaluations;
      r.status = p.converged ? Status::converged : Status::budget_exhausted;
    };
  } else {
    o.method = method == "adaptive" ? Method::adaptive : Method::lattice;
    run = [&] { r = tavolimbra::probability(problem, o); };
  }
  const double first = seconds_of(run, 1);
  row.seconds = first < 0.2 ? std::min(first, seconds_of(run, 3)) : first;
  row.value = r.value;
  row.error = r.error;
  row.evaluations = r.evaluations;
  row.status = r.status;
  if (!std::isnan(c.exact)) row.true_error = std::fabs(r.value - c.exact);
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  std::string csv_path;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0)
      quick = true;
    else
      csv_path = argv[i];
  }
  // The fixed seed makes repeated runs with the same sizes use the same problems.
  std::mt19937_64 rng(20261222);
  std::vector<Row> rows;
  const std::vector<std::size_t> sizes =
      quick ? std::vector<std::size_t>{5, 20, 100}
            : std::vector<std::size_t>{5, 10, 20, 50, 100, 500, 1000};
  const std::vector<double> tolerances{1e-3, 1e-4, 1e-5, 1e-6};
  std::printf("%-12s %-9s %5s %4s %7s %10s %11s %10s %10s %12s %s\n", "problem", "method", "n",
              "nu", "abs_tol", "seconds", "evaluations", "error", "true_err", "value", "status");
  for (std::size_t n : sizes) {
    std::vector<Case> cases = {orthant(n, inf), orthant(n, 5.0), random_rectangle(n, inf, rng),
                               random_rectangle(n, 5.0, rng)};
    for (const Case& c : cases) {
      for (double tol : tolerances) {
        // Keep the run to minutes: the tightest tolerances only where they are cheap.
        if (n >= 500 && tol < 1e-3) continue;
        if (n >= 50 && tol < 1e-4) continue;
        if (n >= 20 && tol < 1e-5) continue;
        // The lattice row is measured for every case kept, because the ratio table divides by its
        // time.
        std::vector<std::string> methods{"lattice"};
        // Adaptive runs down to 1e-5 below 20 variables, down to 1e-4 at 20, and not at all above.
        if (n < 20 ? tol >= 1e-5 : n == 20 && tol >= 1e-4) methods.push_back("adaptive");
        // The scalar code runs at 20 variables for 1e-3 and 1e-4, and at 50 and 100 for 1e-3 only.
        if (n >= 20 && (n <= 20 ? tol >= 1e-4 : n <= 100 && tol >= 1e-3))
          methods.push_back("scalar");
        for (const auto& m : methods) {
          // The adaptive driver's budget: 2e7 below 20 variables, 5e6 at 20 (where it spends
          // it in tens of seconds without converging).
          const std::int64_t budget =
              m == "adaptive" ? (n < 20 ? 20'000'000 : 5'000'000) : 200'000'000;
          const Row row = measure(c, m, tol, budget);
          std::printf("%-12s %-9s %5zu %4g %7.0e %10.4f %11lld %10.2e %10.2e %12.8f %s\n",
                      row.problem.c_str(), row.method.c_str(), row.n, row.nu, row.tol, row.seconds,
                      static_cast<long long>(row.evaluations), row.error, row.true_error, row.value,
                      tavolimbra::to_string(row.status));
          // Shows each row as soon as it is measured, even when the output is piped.
          std::fflush(stdout);
          rows.push_back(row);
        }
      }
    }
  }
  // Ratios measured in this run: adaptive / lattice and scalar / lattice time.
  std::printf("\nratios of time (same problem, same tolerance, this run):\n");
  std::printf("%-12s %5s %7s %16s %16s\n", "problem", "n", "abs_tol", "adaptive/lattice",
              "scalar/lattice");
  // Each lattice row looks up its partners in the full list. A method that was not run leaves NaN,
  // and a row with neither partner is skipped.
  for (const Row& l : rows) {
    if (l.method != "lattice") continue;
    double adaptive = std::nan(""), scalar = std::nan("");
    for (const Row& o : rows)
      if (o.problem == l.problem && o.n == l.n && o.tol == l.tol) {
        if (o.method == "adaptive") adaptive = o.seconds / l.seconds;
        if (o.method == "scalar") scalar = o.seconds / l.seconds;
      }
    if (!std::isnan(adaptive) || !std::isnan(scalar))
      std::printf("%-12s %5zu %7.0e %16.2f %16.2f\n", l.problem.c_str(), l.n, l.tol, adaptive,
                  scalar);
  }
  // Threads: one 100-variable problem split over 1, 2 and 4 threads (same bits).
  {
    Case c = random_rectangle(100, inf, rng);
    const auto problem = tavolimbra::Problem::normal(c.lower, c.upper, c.cov);
    std::printf("\nthreads, 100-variable rectangle at abs_tol 1e-4:\n");
    double base = 0;
    // One thread must come first, as its time is the base of every speed-up.
    for (unsigned t : {1u, 2u, 4u}) {
      Options o;
      o.abs_tol = 1e-4;
      o.method = Method::lattice;
      o.threads = t;
      Result r;
      const double s = seconds_of([&] { r = tavolimbra::probability(problem, o); }, 1);
      if (t == 1) base = s;
      // Seventeen significant digits identify a double, so any difference between thread counts
      // would show.
      std::printf("  %u threads: %.4f s (speed-up %.2f), value %.17g\n", t, s, base / s, r.value);
    }
  }
  // The peak covers the whole process, all methods and the threaded runs included. Linux reports
  // it in kilobytes, hence the division by 1024.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak resident memory of this run: %.1f MB\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  if (!csv_path.empty()) {
    FILE* f = std::fopen(csv_path.c_str(), "w");
    // The table is already on the console by now, so a failed open costs only the CSV and the exit
    // code is 1.
    if (f == nullptr) {
      std::perror(csv_path.c_str());
      return 1;
    }
    std::fprintf(f,
                 "problem,method,n,nu,abs_tol,seconds,evaluations,error,true_error,value,status\n");
    for (const Row& r : rows)
      std::fprintf(f, "%s,%s,%zu,%g,%g,%.6g,%lld,%.6g,%.6g,%.17g,%s\n", r.problem.c_str(),
                   r.method.c_str(), r.n, r.nu, r.tol, r.seconds,
                   static_cast<long long>(r.evaluations), r.error, r.true_error, r.value,
                   tavolimbra::to_string(r.status));
    std::fclose(f);
  }
  return 0;
}
