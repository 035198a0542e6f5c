// Fixed-N error of the driver's point sets: for each problem and point set, R independent
// randomizations evaluated on the first 2^L points (L = 7 ..), on the same factor and
// integrand. The estimators are unbiased, so the RMS error of a K-randomization estimate at
// N = K 2^L points is sigma(2^L) / sqrt(K), sigma the standard deviation over the
// randomizations (where the probability is known, the RMS against it is printed as a check).
// Also the calibration of the error: over groups of K randomizations, the ratio of the
// reported error (multiple times the standard error) to the true RMS error, and how often
// the reported error covers the actual one.
//
// Run: build/bench/tavolimbra_point_study [--quick] [--randomizations R] [--threads T]
//      [--vector FILE]   (FILE: another generating vector for the lattice column)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/lattice/problems.hpp"
#include "lattice/lattice.hpp"

namespace {

using tavolimbra::inf;
using tavolimbra::lattice::PointKind;
using V = std::vector<double>;

struct Study {
  std::vector<double> sigma;      // per level
  std::vector<double> true_rms;   // per level, K = 12 groups against the exact value (NaN)
  std::vector<double> ratio_med;  // median reported / true RMS, K = 12 groups
  std::vector<double> coverage;   // share of K = 12 groups whose reported error covers
};

Study run(const bench::Case& c, PointKind kind, std::size_t R, int max_level, unsigned threads,
          const std::vector<std::uint32_t>& z = {}) {
  tavolimbra::lattice::Factor f;
  tavolimbra::lattice::factorize({c.lower, c.upper, c.cov, c.nu}, f);
  const int levels = max_level - tavolimbra::lattice::log2_first_points + 1;
  const auto means =
      tavolimbra::lattice::randomization_means(f, kind, R, max_level, 12345, threads, z);
  Study s;
  const std::size_t K = 12, groups = R / K;
  for (int l = 0; l < levels; ++l) {
    double m = 0.0;
    for (std::size_t r = 0; r < R; ++r) m += means[r * levels + l];
    m /= static_cast<double>(R);
    double v = 0.0;
    for (std::size_t r = 0; r < R; ++r) {
      const double d = means[r * levels + l] - m;
      v += d * d;
    }
    const double sigma = std::sqrt(v / static_cast<double>(R - 1));
    s.sigma.push_back(sigma);
    const double rms_k = sigma / std::sqrt(static_cast<double>(K));
    double sq = 0.0;
    int covered = 0;
    std::vector<double> ratios;
    for (std::size_t g = 0; g < groups; ++g) {
      std::vector<double> sums(K);
      for (std::size_t i = 0; i < K; ++i) sums[i] = means[(g * K + i) * levels + l];
      const auto st = tavolimbra::lattice::shift_statistics(sums, 1.0);
      const double reported = tavolimbra::lattice::error_multiple * st.standard_error;
      const double truth = std::isnan(c.exact) ? m : c.exact;
      sq += (st.mean - truth) * (st.mean - truth);
      if (reported >= std::fabs(st.mean - truth)) ++covered;
      ratios.push_back(reported / rms_k);
    }
    std::sort(ratios.begin(), ratios.end());
    s.true_rms.push_back(std::isnan(c.exact) ? std::nan("")
                                             : std::sqrt(sq / static_cast<double>(groups)));
    s.ratio_med.push_back(ratios[ratios.size() / 2]);
    s.coverage.push_back(static_cast<double>(covered) / static_cast<double>(groups));
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::size_t R = 96;
  unsigned threads = 4;
  std::vector<std::uint32_t> vector;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    if (std::strcmp(argv[i], "--randomizations") == 0 && i + 1 < argc) R = std::stoul(argv[++i]);
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::stoul(argv[++i]);
    if (std::strcmp(argv[i], "--vector") == 0 && i + 1 < argc) {
      // A generating vector, one component per line, for the lattice column.
      std::ifstream in(argv[++i]);
      for (std::uint32_t v; in >> v;) vector.push_back(v);
    }
  }
  std::mt19937_64 rng(20270102);
  const std::vector<std::size_t> sizes =
      quick ? std::vector<std::size_t>{10, 100} : std::vector<std::size_t>{10, 100, 1000};
  const PointKind kinds[] = {PointKind::richtmyer, PointKind::lattice, PointKind::sobol};
  std::printf(
      "RMS error of a 12-randomization estimate at N = 12 * 2^L points (%zu randomizations)\n", R);
  for (std::size_t n : sizes) {
    // Levels up to about 2^20.6 points in all (2^17 per randomization) at small n, fewer at
    // n = 1000 to keep the run to minutes.
    const int max_level = quick ? (n >= 100 ? 12 : 14) : (n >= 1000 ? 14 : n >= 100 ? 16 : 17);
    for (const bench::Case& c :
         {bench::orthant(n, inf), bench::orthant(n, 5.0), bench::multiple_testing(n, inf, rng),
          bench::multiple_testing(n, 5.0, rng)}) {
      std::vector<Study> studies;
      for (PointKind k : kinds) studies.push_back(run(c, k, R, max_level, threads, vector));
      std::printf("\n%s n = %zu nu = %g%s\n", c.name.c_str(), n, c.nu,
                  std::isnan(c.exact) ? "" : " (exact value known)");
      std::printf("%9s %12s %12s %12s %8s %8s | sobol: %9s %7s %7s\n", "N", "richtmyer", "cbc",
                  "sobol", "r/sobol", "r/cbc", "true_rms", "med_rat", "cover");
      for (std::size_t l = 0; l < studies[0].sigma.size(); ++l) {
        const double N =
            12.0 * std::ldexp(1.0, static_cast<int>(l) + tavolimbra::lattice::log2_first_points);
        double rms[3];
        for (int k = 0; k < 3; ++k) rms[k] = studies[k].sigma[l] / std::sqrt(12.0);
        std::printf("%9.0f %12.3e %12.3e %12.3e %8.2f %8.2f | %16.3e %7.2f %7.2f\n", N, rms[0],
                    rms[1], rms[2], rms[0] / rms[2], rms[0] / rms[1], studies[2].true_rms[l],
                    studies[2].ratio_med[l], studies[2].coverage[l]);
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
