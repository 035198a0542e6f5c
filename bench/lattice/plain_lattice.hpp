// The plain baseline of the lattice benchmarks: a scalar, single-threaded randomized
// Richtmyer lattice code as a user writes it in an afternoon. Separation of variables on a
// Cholesky factor with the usual reordering (at each step the variable of smallest expected
// conditional interval probability, given the truncated means of the steps before), points
// frac(k sqrt(p_j) + shift) with the tent periodization, 12 random shifts, the error 2.5
// standard errors over the shifts, the points per shift grown 1.5 times per pass. Phi and
// Phi^-1 are the classic scalar routines; for t the chi scale is Boost's inverse gamma
// function at the first coordinate.
#pragma once

#include <algorithm>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tavolimbra/tavolimbra.h"
#include "tavolimbra/tavolimbra.hpp"

namespace bench {

struct PlainResult {
  double value = 0.0, error = 0.0;
  std::int64_t evaluations = 0;
  bool converged = false;
};

inline double plain_phi(double z) { return phi_(&z); }
inline double plain_phinv(double p) { return phinv_(&p); }

// lower/upper with the mean already subtracted, cov a positive definite covariance.
inline PlainResult plain_richtmyer(const std::vector<double>& lower0,
                                   const std::vector<double>& upper0,
                                   const std::vector<double>& cov0, double nu, double abs_tol,
                                   std::int64_t max_evaluations, std::uint64_t seed) {
  const std::size_t n = lower0.size();
  std::vector<double> a(lower0), b(upper0), c(cov0), L(n * n, 0.0), y(n, 0.0);
  // Reordered Cholesky factorisation.
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t best = k;
    double best_p = 2.0;
    for (std::size_t j = k; j < n; ++j) {
      double s = c[j * n + j], m = 0.0;
      for (std::size_t i = 0; i < k; ++i) {
        s -= L[j * n + i] * L[j * n + i];
        m += L[j * n + i] * y[i];
      }
      s = std::sqrt(std::max(s, 1e-300));
      const double p = plain_phi((b[j] - m) / s) - plain_phi((a[j] - m) / s);
      if (p < best_p) {
        best_p = p;
        best = j;
      }
    }
    if (best != k) {
      std::swap(a[k], a[best]);
      std::swap(b[k], b[best]);
      for (std::size_t j = 0; j < n; ++j) std::swap(c[k * n + j], c[best * n + j]);
      for (std::size_t j = 0; j < n; ++j) std::swap(c[j * n + k], c[j * n + best]);
      for (std::size_t i = 0; i < k; ++i) std::swap(L[k * n + i], L[best * n + i]);
    }
    double s = c[k * n + k], m = 0.0;
    for (std::size_t i = 0; i < k; ++i) {
      s -= L[k * n + i] * L[k * n + i];
      m += L[k * n + i] * y[i];
    }
    s = std::sqrt(std::max(s, 1e-300));
    L[k * n + k] = s;
    for (std::size_t j = k + 1; j < n; ++j) {
      double t = c[j * n + k];
      for (std::size_t i = 0; i < k; ++i) t -= L[j * n + i] * L[k * n + i];
      L[j * n + k] = t / s;
    }
    // Truncated mean of the chosen variable's standardized interval.
    const double lo = (a[k] - m) / s, hi = (b[k] - m) / s;
    const double p = std::max(plain_phi(hi) - plain_phi(lo), 1e-300);
    const double dlo = std::isinf(lo) ? 0.0 : std::exp(-0.5 * lo * lo);
    const double dhi = std::isinf(hi) ? 0.0 : std::exp(-0.5 * hi * hi);
    y[k] = (dlo - dhi) / (p * 2.5066282746310002);
  }
  const bool student = nu != tavolimbra::inf;
  const std::size_t coords = (n - 1) + (student ? 1 : 0);
  std::vector<double> roots;
  for (std::uint64_t p = 2; roots.size() < coords; ++p) {
    bool prime = true;
    for (std::uint64_t d = 2; d * d <= p; ++d) {
      if (p % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) roots.push_back(std::sqrt(static_cast<double>(p)));
  }
  constexpr int shifts = 12;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> delta(shifts * coords), sums(shifts, 0.0);
  for (double& d : delta) d = uniform(rng);
  auto coordinate = [&](std::int64_t k, int s, std::size_t j) {
    const double x = std::fmod(static_cast<double>(k) * roots[j] + delta[s * coords + j], 1.0);
    return 1.0 - std::fabs(2.0 * x - 1.0);
  };
  PlainResult r;
  std::int64_t done = 0, target = 128;
  for (;;) {
    for (int s = 0; s < shifts; ++s) {
      for (std::int64_t k = done + 1; k <= target; ++k) {
        double scale = 1.0, f = 1.0;
        std::size_t j0 = 0;
        if (student) {
          const double w = std::clamp(coordinate(k, s, 0), 1e-300, 1.0 - 1e-16);
          scale = std::sqrt(boost::math::gamma_p_inv(0.5 * nu, w) / (0.5 * nu));
          j0 = 1;
        }
        for (std::size_t i = 0; i < n; ++i) {
          double sum = 0.0;
          for (std::size_t m = 0; m < i; ++m) sum += L[i * n + m] * y[m];
          const double d = plain_phi((a[i] * scale - sum) / L[i * n + i]);
          const double e = plain_phi((b[i] * scale - sum) / L[i * n + i]);
          f *= std::max(e - d, 0.0);
          if (i + 1 < n) {
            const double p = d + coordinate(k, s, j0 + i) * (e - d);
            y[i] = plain_phinv(std::clamp(p, 1e-300, 1.0 - 1e-16));
          }
        }
        sums[s] += f;
      }
    }
    r.evaluations += (target - done) * shifts;
    done = target;
    double mean = 0.0, sq = 0.0;
    for (double s : sums) mean += s / static_cast<double>(done);
    mean /= shifts;
    for (double s : sums) {
      const double d = s / static_cast<double>(done) - mean;
      sq += d * d;
    }
    r.value = mean;
    r.error = 2.5 * std::sqrt(sq / (shifts * (shifts - 1.0)));
    if (r.error <= abs_tol) {
      r.converged = true;
      return r;
    }
    const std::int64_t next = target + target / 2;
    if (r.evaluations + (next - target) * shifts > max_evaluations) return r;
    target = next;
  }
}

}  // namespace bench
