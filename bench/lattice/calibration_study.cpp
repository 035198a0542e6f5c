// Calibration of the lattice driver's error and stopping rule. For each problem (the rows of
// tests/reference/lattice_one_factor.csv against their mpmath values, and the goals
// benchmark's orthants and testing rectangles), R independent randomizations per seed are
// evaluated on the first N points for every pass size N the driver may use (2^k and
// 3 2^(k-1), from 2^7), up to a few levels past where the driver stopped. Disjoint groups of
// K of them then replay the driver's passes (start at 2^7 points, error = multiple * standard
// error, the next pass sized for an error falling like N^-rate, in half levels as the driver
// does or in whole levels as it did) for each K, multiple, rate and sizing; per
// configuration: how often the reported error covers the true error, the median of the
// reported error over the true RMS error at the size where the group stopped (the standard
// deviation over all randomizations / sqrt(K)), the points used against the former
// configuration, and how far below the tolerance the final error fell.
//
// Run: build/bench/tavolimbra_calibration_study [--seeds S] [--randomizations R]
//      [--threads T] [--quick]
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/lattice/problems.hpp"
#include "lattice/lattice.hpp"
#include "lattice/passes.hpp"
#include "tests/support/reference.hpp"

namespace {

using tavolimbra::inf;
namespace lat = tavolimbra::lattice;

struct Problem {
  std::string name;
  lat::Factor factor;
  double abs_tol = 0.0, rel_tol = 0.0, exact = std::nan("");
  bool goals = false;  // a goals benchmark problem (else a row of the one-factor table)
};

// The one-factor table's problem from its row (the generator's doubles).
lat::Factor one_factor(const std::vector<double>& row) {
  const double nu = row[1];
  const auto n = static_cast<std::size_t>(row[2]);
  const double l0 = row[3], l1 = row[4], a0 = row[5], a1 = row[6], b0 = row[7], b1 = row[8];
  std::vector<double> lambda(n), lower, upper, cov(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    const double k = static_cast<double>(i + 1);
    lambda[i] = l0 + l1 * std::fmod(k * 0.6180339887498949, 1.0);
    upper.push_back(b0 + b1 * std::fmod(k * 0.41421356237309515, 1.0));
    lower.push_back(a0 == -inf ? -inf : a0 + a1 * std::fmod(k * 0.7320508075688772, 1.0));
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) cov[i * n + j] = i == j ? 1.0 : lambda[i] * lambda[j];
  lat::Factor f;
  lat::factorize({lower, upper, cov, nu}, f);
  return f;
}

// rate: the convergence rate that sizes the next pass (0 or -1: observed between the last two
// passes, clamped to [0.75, 1.5], and 1 or 1.5 before there are two); guard: where positive, the
// standard error is at least the previous pass's times (N_previous / N)^guard (an error cannot fall
// faster than that rate; a faster fall is taken for chance); half: passes in half levels (2^k and
// 3 2^(k-1) points, the driver's rule), else in whole levels (powers of two, its former rule).
struct Config {
  std::size_t k;
  double multiple, rate, guard;
  bool half;
  double margin = 1.1;  // the points the error predicts times this
};

struct Run {
  double value, error, rms;
  int half, passes;
  bool stopped;
};

// The former sizing: whole levels, (error / tolerance)^(1 / rate) times the points with a
// margin of 10%, 1 to 8 levels; in half levels.
int whole_level_growth(double error, double tolerance, double rate) {
  if (!(tolerance > 0.0) || !std::isfinite(error)) return 16;
  const double levels = std::log2(error / tolerance) / rate + std::log2(1.1);
  return 2 * std::clamp(static_cast<int>(std::ceil(levels)), 1, 8);
}

// The sizes measured: every half level from 2^7 whose size the driver's passes can have
// (a multiple of half a block), up to 2^max_level; index[h] is the column of half level h (-1 where
// not measured).
struct Sizes {
  std::vector<std::uint64_t> points;
  std::vector<int> index;
  explicit Sizes(int max_level) : index(2 * max_level + 1, -1) {
    for (int h = 2 * lat::log2_first_points; h <= 2 * max_level; ++h) {
      if (lat::half_level_points(h) % lat::pass_points_multiple != 0) continue;
      index[static_cast<std::size_t>(h)] = static_cast<int>(points.size());
      points.push_back(lat::half_level_points(h));
    }
  }
};

// Replays the driver's passes on randomizations [first, first + k) of `means`.
Run replay(const std::vector<double>& means, const std::vector<double>& sigma, const Sizes& sizes,
           std::size_t first, const Config& c, const Problem& p) {
  const std::size_t columns = sizes.points.size();
  int half = 2 * lat::log2_first_points, passes = 0;
  double previous_log_n = 0.0, previous_se = 0.0, previous_error = 0.0;
  std::vector<double> sums(c.k);
  for (;;) {
    ++passes;
    const auto l = static_cast<std::size_t>(sizes.index[static_cast<std::size_t>(half)]);
    for (std::size_t i = 0; i < c.k; ++i) sums[i] = means[(first + i) * columns + l];
    const auto st = lat::shift_statistics(sums, 1.0);
    const double log_n = std::log2(static_cast<double>(lat::half_level_points(half)));
    double se = st.standard_error;
    if (c.guard > 0.0 && passes > 1) {
      se = std::max(se, previous_se * std::exp2(-c.guard * (log_n - previous_log_n)));
    }
    const double error = c.multiple * se;
    const double tolerance = std::max(p.abs_tol, p.rel_tol * std::fabs(st.mean));
    const double rms = sigma[l] / std::sqrt(static_cast<double>(c.k));
    if (error <= tolerance) return {st.mean, error, rms, half, passes, true};
    double rate = c.rate;
    if (rate <= 0.0) {
      rate = rate == 0.0 ? 1.0 : 1.5;
      if (passes > 1 && previous_error > 0.0 && error > 0.0) {
        rate = std::clamp(std::log2(previous_error / error) / (log_n - previous_log_n), 0.75, 1.5);
      }
    }
    previous_log_n = log_n;
    previous_se = se;
    previous_error = error;
    // The point set is taken to go on (top level 32, no budget): a run that needs more than
    // was measured is unfinished.
    half += c.half ? lat::next_pass_growth(error, tolerance, rate,
                                           {half, lat::half_level_points(half), c.k, 0, INT64_MAX,
                                            32, lat::pass_points_multiple, c.margin})
                   : whole_level_growth(error, tolerance, rate);
    if (static_cast<std::size_t>(half) >= sizes.index.size())
      return {st.mean, error, rms, half, passes, false};
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t R = 96, seeds = 4;
  unsigned threads = 4;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    if (std::strcmp(argv[i], "--randomizations") == 0 && i + 1 < argc) R = std::stoul(argv[++i]);
    if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) seeds = std::stoul(argv[++i]);
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::stoul(argv[++i]);
  }
  std::vector<Problem> problems;
  const auto table = tavolimbra::testing::read_reference("lattice_one_factor.csv");
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    if (row[11] < 1e-30) continue;  // the far-tail rows, outside the coverage count
    if (quick && r % 4 != 0) continue;
    problems.push_back(
        {"one_factor row " + std::to_string(r), one_factor(row), row[9], row[10], row[11]});
  }
  std::mt19937_64 rng(20270102);
  for (std::size_t n : {std::size_t{20}, std::size_t{100}, std::size_t{1000}}) {
    for (const bench::Case& c :
         {bench::orthant(n, inf), bench::multiple_testing(n, inf, rng), bench::orthant(n, 5.0)}) {
      for (double tol : {1e-3, 1e-4}) {
        // Minutes per seed beyond these.
        if (n == 1000 && (tol < 1e-3 || c.nu != inf)) continue;
        if (n == 100 && tol < 1e-3 && c.name != "testing") continue;
        if (quick && n == 1000) continue;
        Problem p{c.name + " n=" + std::to_string(n) + " tol=" + std::to_string(tol),
                  {},
                  tol,
                  0.0,
                  c.exact,
                  true};
        lat::factorize({c.lower, c.upper, c.cov, c.nu}, p.factor);
        problems.push_back(std::move(p));
      }
    }
  }
  std::vector<Config> configs;
  for (double guard : {0.0, 1.5}) {
    for (double rate : {1.0, 1.5, -1.0}) {
      for (std::size_t k : {12, 16, 24}) {
        for (double m = 3.0; m <= 3.81; m += 0.1) configs.push_back({k, m, rate, guard, false});
      }
    }
  }
  for (double rate : {1.0, 1.5}) {
    for (std::size_t k : {12, 16, 24}) {
      for (double m = 3.0; m <= 3.81; m += 0.1) configs.push_back({k, m, rate, 0.0, true});
    }
  }
  for (double margin : {1.0, 1.2}) {
    for (double m = 3.2; m <= 3.41; m += 0.1) configs.push_back({16, m, 1.5, 0.0, true, margin});
  }
  struct Tally {
    std::size_t runs = 0, covered = 0, unfinished = 0, overshoot4 = 0;
    std::vector<double> ratios;
    double log_points = 0.0, log_points_base = 0.0;
  };
  std::vector<Tally> tally(configs.size()), goals(configs.size());
  const Config base{12, 3.5, 1.0, 0.0, false};
  for (const Problem& p : problems) {
    // Where the driver stops at the default seed, then three levels more.
    tavolimbra::Options o;
    o.abs_tol = p.abs_tol;
    o.rel_tol = p.rel_tol;
    o.max_evaluations = 2'000'000'000;
    o.threads = threads;
    lat::Workspace ws;
    const auto driver = lat::integrate(p.factor, o, ws);
    const int stop = std::bit_width(static_cast<std::uint64_t>(driver.evaluations) /
                                    static_cast<std::uint64_t>(lat::shift_count)) -
                     1;
    const int max_level = std::min(stop + 3, 21);
    const Sizes sizes(max_level);
    const std::size_t levels = sizes.points.size();
    std::vector<double> means;
    for (std::size_t s = 0; s < seeds; ++s) {
      const auto m = lat::randomization_means(p.factor, lat::PointKind::sobol, R, sizes.points,
                                              1000 + s, threads);
      means.insert(means.end(), m.begin(), m.end());
    }
    const std::size_t all = R * seeds;
    std::vector<double> sigma(levels);
    double pooled = 0.0;
    for (std::size_t l = 0; l < levels; ++l) {
      double mean = 0.0, sq = 0.0;
      for (std::size_t r = 0; r < all; ++r) mean += means[r * levels + l];
      mean /= static_cast<double>(all);
      for (std::size_t r = 0; r < all; ++r) {
        const double d = means[r * levels + l] - mean;
        sq += d * d;
      }
      sigma[l] = std::sqrt(sq / static_cast<double>(all - 1));
      pooled = mean;
    }
    const double truth = std::isnan(p.exact) ? pooled : p.exact;
    // The base configuration's points on the same groups of 12, for the points ratio.
    std::vector<double> base_points;
    for (std::size_t g = 0; g + base.k <= all; g += base.k) {
      const Run r = replay(means, sigma, sizes, g, base, p);
      base_points.push_back(static_cast<double>(base.k) *
                            static_cast<double>(lat::half_level_points(r.half)));
    }
    double base_log = 0.0;
    for (double b : base_points) base_log += std::log(b);
    base_log /= static_cast<double>(base_points.size());
    for (std::size_t ci = 0; ci < configs.size(); ++ci) {
      const Config& c = configs[ci];
      Tally& t = p.goals ? goals[ci] : tally[ci];
      double log_points = 0.0;
      std::size_t groups = 0;
      for (std::size_t g = 0; g + c.k <= all; g += c.k, ++groups) {
        const Run r = replay(means, sigma, sizes, g, c, p);
        ++t.runs;
        if (!r.stopped) {
          ++t.unfinished;
          continue;
        }
        if (std::fabs(r.value - truth) <= r.error) {
          ++t.covered;
        } else if (c.k == static_cast<std::size_t>(lat::shift_count) &&
                   std::fabs(c.multiple - lat::error_multiple) < 0.01 &&
                   c.rate == lat::convergence_rate && c.guard == 0.0 && c.half && c.margin == 1.1) {
          std::printf("  miss: %s group %zu: value %.10g error %.3g truth %.10g (%.2f errors)\n",
                      p.name.c_str(), g / c.k, r.value, r.error, truth,
                      std::fabs(r.value - truth) / r.error);
        }
        t.ratios.push_back(r.error / r.rms);
        const double tolerance = std::max(p.abs_tol, p.rel_tol * std::fabs(r.value));
        if (r.passes > 1 && r.error < tolerance / 4.0) ++t.overshoot4;
        log_points += std::log(static_cast<double>(c.k) *
                               static_cast<double>(lat::half_level_points(r.half)));
      }
      t.log_points += log_points / static_cast<double>(groups);
      t.log_points_base += base_log;
    }
    std::printf("%s: driver %lld points, levels to %d, sigma %.3g at the top\n", p.name.c_str(),
                static_cast<long long>(driver.evaluations), max_level, sigma.back());
    std::fflush(stdout);
  }
  std::printf("\n%zu problems, %zu seeds x %zu randomizations\n", problems.size(), seeds, R);
  std::printf("%5s %6s %5s %4s %3s %8s %7s %9s %9s %9s %9s %11s %5s\n", "sizes", "margin", "guard",
              "rate", "K", "multiple", "runs", "coverage", "med_ratio", "pts/base", "goals pts",
              "err<tol/4", "unfin");
  std::size_t table_problems = 0;
  for (const Problem& p : problems) table_problems += p.goals ? 0 : 1;
  const double goal_problems = static_cast<double>(problems.size() - table_problems);
  for (std::size_t ci = 0; ci < configs.size(); ++ci) {
    Tally& t = tally[ci];
    const Tally& g = goals[ci];
    t.ratios.insert(t.ratios.end(), g.ratios.begin(), g.ratios.end());
    std::sort(t.ratios.begin(), t.ratios.end());
    const double med = t.ratios.empty() ? std::nan("") : t.ratios[t.ratios.size() / 2];
    const double finished = static_cast<double>(t.runs + g.runs - t.unfinished - g.unfinished);
    std::printf("%5s %6.2f %5.2f %4.2f %3zu %8.2f %7zu %9.4f %9.3f %9.3f %9.3f %11.4f %5zu\n",
                configs[ci].half ? "half" : "whole", configs[ci].margin, configs[ci].guard,
                configs[ci].rate, configs[ci].k, configs[ci].multiple, t.runs + g.runs,
                static_cast<double>(t.covered + g.covered) / finished, med,
                std::exp((t.log_points - t.log_points_base) / static_cast<double>(table_problems)),
                std::exp((g.log_points - g.log_points_base) / goal_problems),
                static_cast<double>(t.overshoot4 + g.overshoot4) / finished,
                t.unfinished + g.unfinished);
  }
  return 0;
}
