// The benchmark problems of the lattice driver's programs: equicorrelated orthants (exact
// value 1/(n+1) for the normal and for t, since an orthant at the centre has the same
// probability for every elliptical law) and rectangles shaped like a multiple-testing
// problem: a random three-factor correlation and every variable inside +-c, c the
// Bonferroni limit for a familywise level of 1/2 (P about 1/2, c about 3 at n = 1000).
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace bench {

struct Case {
  std::string name;
  std::vector<double> lower, upper, cov;
  double nu = tavolimbra::inf;
  double exact = std::nan("");                 // NaN: no closed form
  std::vector<double> loadings, uniquenesses;  // the factor form, where the case has one
};

inline std::vector<double> equicorrelated(std::size_t n, double rho) {
  std::vector<double> cov(n * n, rho);
  for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
  return cov;
}

// C = D^-1/2 (F F^T + I) D^-1/2 with F n x 3 of normal entries times 0.8: a dense
// correlation matrix with three strong factors; with `loadings`, also its factor form
// (loadings D^-1/2 F, uniquenesses 1/D).
inline std::vector<double> three_factor_correlation(std::size_t n, std::mt19937_64& rng,
                                                    std::vector<double>* loadings = nullptr,
                                                    std::vector<double>* uniquenesses = nullptr) {
  constexpr std::size_t k = 3;
  std::normal_distribution<double> normal;
  std::vector<double> f(n * k);
  for (double& x : f) x = normal(rng) * 0.8;
  if (loadings != nullptr) {
    loadings->resize(n * k);
    uniquenesses->resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      double v = 1.0;
      for (std::size_t m = 0; m < k; ++m) v += f[i * k + m] * f[i * k + m];
      for (std::size_t m = 0; m < k; ++m) (*loadings)[i * k + m] = f[i * k + m] / std::sqrt(v);
      (*uniquenesses)[i] = 1.0 / v;
    }
  }
  std::vector<double> c(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      double s = i == j ? 1.0 : 0.0;
      for (std::size_t m = 0; m < k; ++m) s += f[i * k + m] * f[j * k + m];
      c[i * n + j] = s;
    }
  }
  std::vector<double> d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = std::sqrt(c[i * n + i]);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) c[i * n + j] /= d[i] * d[j];
  }
  return c;
}

inline Case orthant(std::size_t n, double nu) {
  return {nu == tavolimbra::inf ? "orthant" : "orthant_t",
          std::vector<double>(n, -tavolimbra::inf),
          std::vector<double>(n, 0.0),
          equicorrelated(n, 0.5),
          nu,
          1.0 / static_cast<double>(n + 1),
          {},
          {}};
}

inline Case multiple_testing(std::size_t n, double nu, std::mt19937_64& rng) {
  const double c = nu == tavolimbra::inf
                       ? tavolimbra::normal_quantile(1.0 - 0.25 / static_cast<double>(n))
                       : tavolimbra::student_t_quantile(1.0 - 0.25 / static_cast<double>(n), nu);
  Case out{nu == tavolimbra::inf ? "testing" : "testing_t",
           std::vector<double>(n, -c),
           std::vector<double>(n, c),
           {},
           nu,
           std::nan(""),
           {},
           {}};
  out.cov = three_factor_correlation(n, rng, &out.loadings, &out.uniquenesses);
  return out;
}

}  // namespace bench
