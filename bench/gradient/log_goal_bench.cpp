// Time of log_probability on 500-variable rare regions to 1e-2 on the log scale, one thread,
// and where it goes: the reordered factor, the tilt's Newton steps and the tilted estimate
// (timed apart through the estimator's own steps), with the answer against a reference.
// Problems: equicorrelated orthants (rho = 1/2, every upper limit b; references by mpmath in
// log_goal_cases.py) and an orthant of a random two-factor correlation perturbed by a dense
// random matrix (not factor-structured; its reference is the estimator run to 1e-3 at another
// seed). Usage: tavolimbra_log_goal_bench [n] [threads]   (default 500 1); --seeds K sweeps
// the seeds on the orthants with a reference, --orthants K the small orthants at 0.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"
#include "tilting/tilting.hpp"

namespace {

using namespace tavolimbra;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<double> equicorrelated(std::size_t n, double rho) {
  std::vector<double> cov(n * n, rho);
  for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
  return cov;
}

// C = D^-1/2 (F F^T + I + E E^T / n) D^-1/2 with F n x 2 (first column 0.8 + 0.3 g, second
// 0.5 g, g standard normal) and E n x n of normal entries times 0.3: two strong factors
// (correlations about 0.3 to 0.5) and a dense full-rank perturbation.
std::vector<double> perturbed_two_factor(std::size_t n, std::mt19937_64& rng) {
  std::normal_distribution<double> normal;
  std::vector<double> f(n * 2), e(n * n), c(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    f[2 * i] = 0.8 + 0.3 * normal(rng);
    f[2 * i + 1] = 0.5 * normal(rng);
  }
  for (double& x : e) x = 0.3 * normal(rng);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      double s = (i == j ? 1.0 : 0.0) + f[2 * i] * f[2 * j] + f[2 * i + 1] * f[2 * j + 1];
      double r = 0.0;
      for (std::size_t k = 0; k < n; ++k) r += e[i * n + k] * e[j * n + k];
      c[i * n + j] = c[j * n + i] = s + r / static_cast<double>(n);
    }
  }
  std::vector<double> d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = std::sqrt(c[i * n + i]);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) c[i * n + j] /= d[i] * d[j];
  return c;
}

struct Case {
  std::string name;
  std::vector<double> upper, cov;
  double reference = std::nan("");  // NaN: the estimator at 1e-3 is the reference
};

void run(const Case& c, unsigned threads) {
  const std::size_t n = c.upper.size();
  const std::vector<double> lower(n, -inf);
  const Problem p = Problem::normal(lower, c.upper, c.cov);
  Options o;
  o.abs_tol = 0.0;
  o.rel_tol = 1e-2;
  o.max_evaluations = 100'000'000;
  o.threads = threads;

  // The estimator's steps one by one, then the whole call.
  auto t0 = Clock::now();
  const tilting::Factor f = tilting::factorize(lower, c.upper, c.cov);
  const double t_factor = seconds_since(t0);
  t0 = Clock::now();
  const tilting::Tilt tilt = tilting::solve_tilt(f);
  const double t_tilt = seconds_since(t0);
  tilting::EstimateOptions eo;
  eo.log_tolerance = 1e-2;
  eo.max_evaluations = o.max_evaluations;
  eo.threads = threads;
  t0 = Clock::now();
  const tilting::Estimate e = tilting::estimate_log(f, tilt, eo);
  const double t_estimate = seconds_since(t0);
  t0 = Clock::now();
  const LogResult r = log_probability(p, o);
  const double t_total = seconds_since(t0);

  double ref = c.reference;
  if (std::isnan(ref)) {
    Options t = o;
    t.rel_tol = 1e-3;
    t.seed = 12345;
    t.threads = 4;
    ref = log_probability(p, t).log_value;
  }
  std::printf(
      "| %s | %zu | %.5f | %.5f | %.2e | %.2e | %s | %lld | %d | %.3f | %.3f | %.3f | %.3f |\n",
      c.name.c_str(), n, ref, r.log_value, std::fabs(r.log_value - ref), r.log_error,
      to_string(r.status), static_cast<long long>(r.evaluations), tilt.iterations, t_factor, t_tilt,
      t_estimate, t_total);
  (void)e;
  std::fflush(stdout);
}

// log_probability at K seeds: coverage, the worst true/reported error, points and time.
void sweep(const Case& c, int seeds) {
  const std::size_t n = c.upper.size();
  const Problem p = Problem::normal(std::vector<double>(n, -inf), c.upper, c.cov);
  int covered = 0, converged = 0;
  double worst = 0.0, seconds = 0.0, largest = 0.0;
  long long points = 0;
  for (int k = 1; k <= seeds; ++k) {
    Options o;
    o.abs_tol = 0.0;
    o.rel_tol = 1e-2;
    o.max_evaluations = 100'000'000;
    o.threads = 1;
    o.seed = 1000 * static_cast<std::uint64_t>(k);
    const auto t0 = Clock::now();
    const LogResult r = log_probability(p, o);
    seconds += seconds_since(t0);
    const double err = std::fabs(r.log_value - c.reference);
    covered += err <= r.log_error;
    converged += r.status == Status::converged;
    worst = std::max(worst, err / r.log_error);
    largest = std::max(largest, err);
    points += r.evaluations;
  }
  std::printf("| %s | %zu | %d | %d | %d | %.2e | %.2f | %lld | %.3f |\n", c.name.c_str(), n, seeds,
              converged, covered, largest, worst, points / seeds, seconds / seeds);
  std::fflush(stdout);
}

// Equicorrelated orthants at 0 (rho = 1/2, P = 1/(n + 1)) at n = 3, 6, 12, 20 and
// tolerances 1e-2 and 1e-3, K seeds 1000 apart each: the runs whose true error exceeds the
// reported one, how many of those stopped after the first pass, the worst ratio and the
// mean points.
void small_orthants(int seeds) {
  std::printf(
      "| n | tolerance | seeds | covered | misses after the first pass | worst true/reported | "
      "mean points |\n|---|---|---|---|---|---|---|\n");
  int all = 0, all_covered = 0;
  double all_worst = 0.0;
  for (std::size_t n : {3u, 6u, 12u, 20u}) {
    const Problem p = Problem::normal(std::vector<double>(n, -inf), std::vector<double>(n, 0.0),
                                      equicorrelated(n, 0.5));
    const double truth = -std::log(n + 1.0);
    for (double tol : {1e-2, 1e-3}) {
      int covered = 0, first = 0;
      double worst = 0.0;
      long long points = 0, least = -1;
      std::vector<std::pair<long long, bool>> runs;
      for (int k = 1; k <= seeds; ++k) {
        Options o;
        o.abs_tol = 0.0;
        o.rel_tol = tol;
        o.max_evaluations = 100'000'000;
        o.threads = 1;
        o.seed = 1000 * static_cast<std::uint64_t>(k);
        const LogResult r = log_probability(p, o);
        const double ratio = std::fabs(r.log_value - truth) / r.log_error;
        runs.emplace_back(r.evaluations, ratio <= 1.0);
        least = least < 0 ? r.evaluations : std::min<long long>(least, r.evaluations);
        points += r.evaluations;
        worst = std::max(worst, ratio);
        covered += ratio <= 1.0;
      }
      for (const auto& [evaluations, hit] : runs) first += !hit && evaluations == least;
      all += seeds;
      all_covered += covered;
      all_worst = std::max(all_worst, worst);
      std::printf("| %zu | %.0e | %d | %d | %d | %.2f | %lld |\n", n, tol, seeds, covered, first,
                  worst, points / seeds);
      std::fflush(stdout);
    }
  }
  std::printf("| all | | %d | %d | | %.2f | |\n", all, all_covered, all_worst);
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = 0, orthant_seeds = 0;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--seeds" && i + 1 < argc) {
      seeds = std::atoi(argv[++i]);
    } else if (std::string(argv[i]) == "--orthants" && i + 1 < argc) {
      orthant_seeds = std::atoi(argv[++i]);
    } else {
      args.emplace_back(argv[i]);
    }
  }
  if (orthant_seeds > 0) {
    small_orthants(orthant_seeds);
    return 0;
  }
  const std::size_t n = args.size() > 0 ? std::strtoul(args[0].c_str(), nullptr, 10) : 500;
  const unsigned threads =
      args.size() > 1 ? static_cast<unsigned>(std::strtoul(args[1].c_str(), nullptr, 10)) : 1;
  // log P of the rho = 1/2 orthants at n = 500 (log_goal_cases.py)
  const double ref_b1 = -11.390254449404554409, ref_b3 = -27.191065278516495413;
  std::mt19937_64 rng(20270102);
  std::vector<Case> cases;
  cases.push_back({"rho 1/2, b = -1", std::vector<double>(n, -1.0), equicorrelated(n, 0.5),
                   n == 500 ? ref_b1 : std::nan("")});
  cases.push_back({"rho 1/2, b = -3", std::vector<double>(n, -3.0), equicorrelated(n, 0.5),
                   n == 500 ? ref_b3 : std::nan("")});
  cases.push_back(
      {"two-factor + dense, b = -1", std::vector<double>(n, -1.0), perturbed_two_factor(n, rng)});
  if (seeds > 0) {
    std::printf(
        "| problem | n | seeds | converged | covered | largest error | worst true/reported | "
        "mean points | mean time [s] |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const Case& c : cases)
      if (!std::isnan(c.reference)) sweep(c, seeds);
    return 0;
  }
  std::printf(
      "| problem | n | reference log P | log P | error | reported | status | evaluations | "
      "Newton steps | factor [s] | tilt [s] | estimate [s] | log_probability [s] |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Case& c : cases) run(c, threads);
}
