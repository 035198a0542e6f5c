// Measures, in one run, (1) the time of the limit and mean derivatives and of a full gradient
// (limits, mean and matrix), by the one-pass and the conditional method, relative to the time of
// the value alone on one-factor orthants of 10 to 300 variables, normal and t; (2) how often the
// one-pass gradient's errors cover its true errors against mpmath references
// (one_factor_gradient.py); (3) the relative error of log_probability against mpmath
// references (log_cases.py) for P from 1e-3 down to 1e-300, beside the plain probability
// estimate of Method::lattice asked for the same relative accuracy (with a budget of 1e6
// evaluations), and of log_gradient's d log P / d b on the same rows (log_gradient_cases.py).
// Usage: tavolimbra_gradient_bench [n ...] [--no-log]   (default 10 50 100 300; 0 skips the
// cost part, --no-log the accuracy parts)
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace {

using namespace tavolimbra;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sigma_ij = l_i l_j off the diagonal, 1 on it; upper limits between 0 and 1.5, lower -inf.
Problem one_factor_orthant(std::size_t n) {
  std::vector<double> l(n), up(n), cov(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    const double g = std::fmod(0.6180339887498949 * (i + 1), 1.0);
    l[i] = 0.3 + 0.5 * g;
    up[i] = 1.5 * std::fmod(0.7548776662466927 * (i + 1), 1.0);
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) cov[i * n + j] = i == j ? 1.0 : l[i] * l[j];
  return Problem::normal(std::vector<double>(n, -inf), up, cov);
}

// Repeats f until at least `least` seconds have passed; seconds per call.
template <class F>
double time_per_call(F&& f, double least) {
  int calls = 0;
  const auto start = Clock::now();
  do {
    f();
    ++calls;
  } while (seconds_since(start) < least);
  return seconds_since(start) / calls;
}

// One-factor problems as above; nu = inf the normal, otherwise t with nu degrees of freedom.
Problem one_factor(std::size_t n, double nu) {
  const Problem p = one_factor_orthant(n);
  return Problem::student_t(p.lower(), p.upper(), p.cov(), nu);
}

// The conditional method's full gradient costs O(n^2) conditional problems: it is timed up to
// this many variables, its limits and mean up to conditional_limits_up_to.
constexpr std::size_t conditional_full_up_to = 50;
constexpr std::size_t conditional_limits_up_to = 100;

void gradient_cost(const std::vector<std::size_t>& sizes) {
  std::printf(
      "## Cost of the gradient relative to the value (abs_tol 1e-3, one thread, lattice)\n\n");
  std::printf(
      "| problem | n | value [s] | one pass: limits and mean [s] | ratio | full [s] | ratio "
      "| conditional: limits and mean [s] | ratio | full [s] | ratio |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const double nu : {inf, 5.5})
    for (std::size_t n : sizes) {
      const Problem p = one_factor(n, nu);
      Options o;
      o.abs_tol = 1e-3;
      o.max_evaluations = 10'000'000;
      o.method = Method::lattice;
      Result r;
      const double tv = time_per_call([&] { r = probability(p, o); }, 0.5);
      Gradient g;
      const double tl = time_per_call(
          [&] { g = gradient(p, o, GradientParts::limits_and_mean, GradientMethod::one_pass); },
          0.5);
      const double tg = time_per_call(
          [&] { g = gradient(p, o, GradientParts::all, GradientMethod::one_pass); }, 0.5);
      std::printf("| %s | %zu | %.3g | %.3g | %.2f | %.3g | %.2f |",
                  nu == inf ? "normal" : "t, nu 5.5", n, tv, tl, tl / tv, tg, tg / tv);
      if (n <= conditional_limits_up_to) {
        const double cl = time_per_call(
            [&] {
              g = gradient(p, o, GradientParts::limits_and_mean, GradientMethod::conditional);
            },
            0.5);
        std::printf(" %.3g | %.0f |", cl, cl / tv);
      } else {
        std::printf(" - | - |");
      }
      if (n <= conditional_full_up_to) {
        const double cg = time_per_call(
            [&] { g = gradient(p, o, GradientParts::all, GradientMethod::conditional); }, 0.5);
        std::printf(" %.3g | %.0f |\n", cg, cg / tv);
      } else {
        std::printf(" - | - |\n");
      }
      std::fflush(stdout);
    }
  std::printf("\n");
}

// How often the one-pass gradient's reported errors cover its true errors, against the
// mpmath references of one_factor_gradient.py (the same one-factor orthants), over seeds.
void gradient_coverage() {
  std::ifstream in(TAVOLIMBRA_ONE_FACTOR_GRADIENT);
  std::string line;
  std::getline(in, line);  // header
  std::printf(
      "## One-pass gradient errors against mpmath (one-factor orthants, 10 seeds 1000 apart per "
      "tolerance)\n\n");
  std::printf(
      "| n | abs_tol | limits covered | matrix covered | worst limit error / reported | "
      "worst matrix error / reported | largest reported matrix error |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string cell;
    std::vector<double> v;
    while (std::getline(ss, cell, ',')) v.push_back(std::strtod(cell.c_str(), nullptr));
    const std::size_t n = static_cast<std::size_t>(v[0]);
    const double* b = &v[2];
    const double* l = b + n;
    const double* gb = l + n;
    const double* gc = gb + n;
    std::vector<double> cov(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) cov[i * n + j] = i == j ? 1.0 : l[i] * l[j];
    const Problem p =
        Problem::normal(std::vector<double>(n, -inf), std::vector<double>(b, b + n), cov);
    for (double tol : {1e-3, 1e-5}) {
      std::size_t limits = 0, limits_in = 0, matrix = 0, matrix_in = 0;
      double worst_limit = 0.0, worst_matrix = 0.0, largest = 0.0;
      for (std::uint64_t k = 1; k <= 10; ++k) {
        Options o;
        o.abs_tol = tol;
        o.max_evaluations = 100'000'000;
        // Seeds far apart: the randomizations of seed s are streams s .. s + 11, so nearby
        // seeds share most of them and would not be independent runs.
        o.seed = 1000 * k;
        const Gradient g = gradient(p, o, GradientParts::all, GradientMethod::one_pass);
        for (std::size_t i = 0; i < n; ++i) {
          const double e = std::fabs(g.upper[i] - gb[i]);
          ++limits;
          limits_in += e <= g.upper_error[i];
          worst_limit = std::max(worst_limit, e / g.upper_error[i]);
          for (std::size_t j = 0; j < n; ++j) {
            const double f = std::fabs(g.cov[i * n + j] - gc[i * n + j]);
            ++matrix;
            matrix_in += f <= g.cov_error[i * n + j];
            worst_matrix = std::max(worst_matrix, f / g.cov_error[i * n + j]);
            largest = std::max(largest, g.cov_error[i * n + j]);
          }
        }
      }
      std::printf("| %zu | %g | %.1f%% | %.1f%% | %.2f | %.2f | %.2g |\n", n, tol,
                  100.0 * static_cast<double>(limits_in) / static_cast<double>(limits),
                  100.0 * static_cast<double>(matrix_in) / static_cast<double>(matrix), worst_limit,
                  worst_matrix, largest);
      std::fflush(stdout);
    }
  }
  std::printf("\n");
}

// d log P / d b against mpmath (log_gradient_cases.py) on the rows of log_cases.csv, and its
// time against log_probability's.
void log_gradient_accuracy() {
  std::ifstream in(TAVOLIMBRA_LOG_GRADIENT_CASES);
  std::string line;
  std::getline(in, line);  // header
  std::printf("## d log P / d b (rho = 1/2 orthants, rel_tol 1e-2, one thread)\n\n");
  std::printf(
      "| n | log10 P | worst relative error | largest reported / value | covered | "
      "evaluations | time [s] | log_probability [s] | ratio |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string cell;
    std::vector<double> v;
    while (std::getline(ss, cell, ',')) v.push_back(std::strtod(cell.c_str(), nullptr));
    const std::size_t n = static_cast<std::size_t>(v[0]);
    const double b = v[1], ref = v[2];
    std::vector<double> cov(n * n, 0.5);
    for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
    const Problem p = Problem::normal(std::vector<double>(n, -inf), std::vector<double>(n, b), cov);
    Options o;
    o.abs_tol = 0.0;
    o.rel_tol = 1e-2;
    o.max_evaluations = 10'000'000;
    LogGradient g;
    const double tg = time_per_call([&] { g = log_gradient(p, o); }, 0.2);
    LogResult l;
    const double tl = time_per_call([&] { l = log_probability(p, o); }, 0.2);
    double worst = 0.0, reported = 0.0;
    std::size_t covered = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double e = std::fabs(g.upper[i] - ref);
      worst = std::max(worst, e / ref);
      reported = std::max(reported, g.upper_error[i] / ref);
      covered += e <= g.upper_error[i];
    }
    std::printf("| %zu | %.1f | %.2g | %.2g | %zu/%zu | %lld | %.3g | %.3g | %.2f |\n", n,
                g.log_probability.log_value / std::log(10.0), worst, reported, covered, n,
                static_cast<long long>(g.log_probability.evaluations), tg, tl, tg / tl);
    std::fflush(stdout);
  }
  std::printf("\n");
}

void log_accuracy() {
  std::ifstream in(TAVOLIMBRA_LOG_CASES);
  std::string line;
  std::getline(in, line);  // header
  std::printf("## log_probability against P (rho = 1/2 orthants, rel_tol 1e-2, one thread)\n\n");
  std::printf(
      "| n | b | log10 P | relative error | reported (log scale) | status | "
      "evaluations | time [s] | probability(): relative error |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string cell;
    std::vector<double> v;
    while (std::getline(ss, cell, ',')) v.push_back(std::strtod(cell.c_str(), nullptr));
    const std::size_t n = static_cast<std::size_t>(v[0]);
    const double b = v[1], ref = v[2];
    std::vector<double> cov(n * n, 0.5);
    for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
    const Problem p = Problem::normal(std::vector<double>(n, -inf), std::vector<double>(n, b), cov);
    Options o;
    o.abs_tol = 0.0;
    o.rel_tol = 1e-2;
    o.max_evaluations = 10'000'000;
    const auto start = Clock::now();
    const LogResult r = log_probability(p, o);
    const double t = seconds_since(start);
    // The plain estimate on the lattice driver's general path (the default method would
    // integrate these one-factor matrices over their factor).
    o.max_evaluations = 1'000'000;
    o.method = Method::lattice;
    const Result q = probability(p, o);
    const double plain = q.value > 0 ? std::fabs(std::log(q.value) - ref) : INFINITY;
    std::printf("| %zu | %g | %.1f | %.2g | %.2g | %s | %lld | %.3g | %.2g |\n", n, b,
                ref / std::log(10.0), std::expm1(std::fabs(r.log_value - ref)), r.log_error,
                to_string(r.status), static_cast<long long>(r.evaluations), t,
                std::isinf(plain) ? INFINITY : std::expm1(plain));
    std::fflush(stdout);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  bool log_part = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-log") {
      log_part = false;
      continue;
    }
    sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  }
  if (sizes.empty()) sizes = {10, 50, 100, 300};
  if (!(sizes.size() == 1 && sizes[0] == 0)) gradient_cost(sizes);
  if (log_part) {
    gradient_coverage();
    log_gradient_accuracy();
    log_accuracy();
  }
}
