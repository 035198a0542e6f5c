// Preparation of a multivariate normal rectangle problem for sequential conditioning: the
// limit probabilities of one variable, the exchange of two working variables in the packed
// triangle, and the greedy reordering (narrowest conditional interval first) interleaved
// with the Cholesky factorisation, each placed row and its limits scaled by the row's pivot.
#include <cmath>
#include <limits>

#include "multivariate/preparation.hpp"
#include "multivariate/sort_and_factor.hpp"
#include "univariate/normal.hpp"

namespace tavolimbra {

namespace {

inline double& packed(double* triangle, int i, int j) { return triangle[packed_index(i, j)]; }

inline void exchange(double& a, double& b) {
  const double t = a;
  a = b;
  b = t;
}

// sqrt(2*pi) rounded to single precision (0x1.40d932p+1), not 2.5066282746310002: the
// divisor of the normal density used for the conditional expectations that steer the order.
constexpr double sqrt_two_pi_single = static_cast<double>(2.50662827463f);
static_assert(sqrt_two_pi_single == 0x1.40d932p+1);

inline double density(double x) { return std::exp(-x * x * 0.5) / sqrt_two_pi_single; }

}  // namespace

void normal_limits(double lower, double upper, int kind, double& plow, double& phigh) {
  plow = 0.0;
  phigh = 1.0;
  if (kind < 0) return;
  if (kind == 0) {
    phigh = normal_cdf(upper);
    return;
  }
  plow = normal_cdf(lower);
  if (kind == 1) return;
  phigh = normal_cdf(upper);
}

void swap_variables(int i, int j, double* tlower, double* tupper, int* tkinds, int n,
                    double* chol) {
  exchange(tlower[i - 1], tlower[j - 1]);
  exchange(tupper[i - 1], tupper[j - 1]);
  const int kind = tkinds[i - 1];
  tkinds[i - 1] = tkinds[j - 1];
  tkinds[j - 1] = kind;
  exchange(packed(chol, i, i), packed(chol, j, j));
  for (int k = 1; k < i; ++k) exchange(packed(chol, i, k), packed(chol, j, k));
  for (int k = i + 1; k < j; ++k) exchange(packed(chol, k, i), packed(chol, j, k));
  for (int k = j + 1; k <= n; ++k) exchange(packed(chol, k, i), packed(chol, k, j));
}

void copy_to_working_form(int n, const double* lower, const double* upper, const double* corr,
                          const int* kinds, int& ninf, double* tlower, double* tupper, int* tkinds,
                          double* chol) {
  for (int i = 1; i <= n; ++i) {
    const int kind = kinds[i - 1];
    tkinds[i - 1] = kind;
    if (kind < 0) {
      ++ninf;
    } else {
      tlower[i - 1] = 0.0;
      tupper[i - 1] = 0.0;
      if (kind != 0) tlower[i - 1] = lower[i - 1];
      if (kind != 1) tupper[i - 1] = upper[i - 1];
    }
    const double* corr_row = corr + (i - 1) * (i - 2) / 2;
    for (int j = 1; j < i; ++j) packed(chol, i, j) = corr_row[j - 1];
    packed(chol, i, i) = 1.0;
  }
}

void move_unbounded_last(int n, int ninf, double* tlower, double* tupper, int* tkinds,
                         double* chol) {
  // The finite variable from position i moves to the first unbounded position j; the order
  // this leaves decides the tie-breaks of the sort.
  for (int i = n; i > n - ninf; --i) {
    if (tkinds[i - 1] < 0) continue;
    int j = 1;
    while (j < i && tkinds[j - 1] >= 0) ++j;
    swap_variables(j, i, tlower, tupper, tkinds, n, chol);
  }
}

void eliminate_column(int i, int m, double pivot, double* chol) {
  packed(chol, i, i) = pivot;
  for (int r = i + 1; r <= m; ++r) {
    if (pivot > 0.0) {
      double sum = 0.0;
      for (int k = 1; k < i; ++k) sum += packed(chol, i, k) * packed(chol, r, k);
      packed(chol, r, i) = (packed(chol, r, i) - sum) / pivot;
    } else {
      packed(chol, r, i) = 0.0;
    }
  }
}

namespace {

// The normal family of the shared sort: standard normal pairs, no running scale, and as y
// the mean of the standard normal truncated to the candidate's interval.
struct NormalFamily {
  double scale() const { return 1.0; }
  void limits(int, double a, double b, int kind, double& pl, double& pu) const {
    normal_limits(a, b, kind, pl, pu);
  }
  void step(int) const {}
  double value(int, int kind, double a, double b, double pl, double pu) const {
    if (pu > pl + 1e-8) {
      const double density_a = kind == 0 ? 0.0 : density(a);
      const double density_b = kind == 1 ? 0.0 : density(b);
      return (density_a - density_b) / (pu - pl);
    }
    // A nearly empty interval: its limit, or its midpoint (every kind above 1 is two-sided,
    // here as in the limits).
    if (kind == 0) return b;
    if (kind == 1) return a;
    return (a + b) * 0.5;
  }
  void placed(int, int, double) const {}
};

}  // namespace

void prepare_normal(int n, const double* lower, const double* upper, const double* corr,
                    const int* kinds, double* work, int& ninf, double* tlower, double* tupper,
                    int* tkinds, double* chol, double& plow, double& phigh) {
  ninf = 0;
  if (n < 1) return;
  if (n > max_sorted_variables) {
    plow = std::numeric_limits<double>::quiet_NaN();
    phigh = plow;
    return;
  }
  copy_to_working_form(n, lower, upper, corr, kinds, ninf, tlower, tupper, tkinds, chol);
  if (ninf >= n) return;
  move_unbounded_last(n, ninf, tlower, tupper, tkinds, chol);
  NormalFamily family;
  sort_and_factor(n - ninf, n, family, work, tlower, tupper, tkinds, chol);
  normal_limits(tlower[0], tupper[0], tkinds[0], plow, phigh);
}

}  // namespace tavolimbra
