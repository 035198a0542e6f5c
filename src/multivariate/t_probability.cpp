// The multivariate Student t integrand and driver. The integrand conditions sequentially: each
// coordinate becomes a t quantile with one more degree of freedom than the last, a running
// scale carries the earlier values into the next variable's limits, and the conditional
// probabilities are multiplied. The driver is the shared pass logic with this integrand.
#include "multivariate/t_probability.hpp"

#include <cmath>
#include <limits>

#include "multivariate/driver.hpp"
#include "multivariate/normal_probability.hpp"
#include "multivariate/preparation.hpp"
#include "univariate/normal.hpp"
#include "univariate/student.hpp"

namespace tavolimbra {
namespace {

constexpr int packed(int i, int j) { return i * (i - 1) / 2 + j - 1; }

// A variable with a zero pivot is fixed by the earlier ones: its row and limits are unscaled,
// so it lies in its interval exactly when the conditional value `sum` lies in (lower, upper].
// The sign bit decides, so a negative zero counts as below; an infinite end never excludes.
inline void fixed_variable_limits(double lower_gap, double upper_gap, int kind, double& plow,
                                  double& phigh) {
  plow = kind != 0 && !std::signbit(lower_gap) ? 1.0 : 0.0;
  phigh = kind == 1 || !std::signbit(upper_gap) ? 1.0 : 0.0;
}

// The product of conditional t probabilities at `point`: each coordinate becomes a t
// quantile with one more degree of freedom than the last, and the running scale carries the
// earlier values into the next variable's limits; variable i keeps its own quantile cache.
double conditional_product(const TProblem& problem, TQuantileCaches& caches, int ndim,
                           const double* point) {
  const int nu = problem.nu;
  double pl = problem.plow;
  double pu = problem.phigh;
  double value = pu - pl;
  double tscale = 1.0;
  double y[TProblem::capacity];
  for (int i = 1; i <= ndim; ++i) {
    // A zero pivot marks a fixed variable (never the first): it adds no sample and leaves the
    // scale alone, so its coordinate drops out of the integrand.
    if (problem.chol[packed(i, i)] > 0.0) {
      const double p = pl + point[i - 1] * (pu - pl);
      const double t = student_quantile(caches.position[i - 1], nu + i - 1, p);
      y[i - 1] = t / tscale;
      tscale = tscale / std::sqrt(1.0 + (t - 1.0) * (t + 1.0) / static_cast<double>(nu + i));
    } else {
      y[i - 1] = 0.0;
    }
    double sum = 0.0;
    for (int k = 1; k <= i; ++k) sum += problem.chol[packed(i + 1, k)] * y[k - 1];
    const double lower_gap = problem.tlower[i] - sum;
    const double upper_gap = problem.tupper[i] - sum;
    const int kind = problem.tkinds[i];
    if (problem.chol[packed(i + 1, i + 1)] > 0.0) {
      t_limits(nu + i, lower_gap * tscale, upper_gap * tscale, kind, pl, pu);
    } else {
      fixed_variable_limits(lower_gap, upper_gap, kind, pl, pu);
    }
    value = value * (pu - pl);
  }
  return value;
}

}  // namespace

double t_init(TProblem& problem, int n, int nu, const double* corr, const double* lower,
              const double* upper, const int* kinds, int& ninf, double& plow, double& phigh) {
  problem.nu = nu;
  if (n < 1 || n > TProblem::capacity || nu > max_t_degrees_of_freedom) {
    // More variables than the state holds, or degrees of freedom nu + i that would leave the
    // integers: nothing is read and the problem has no answer.
    problem.empty = false;
    ninf = 0;
    plow = std::numeric_limits<double>::quiet_NaN();
    phigh = plow;
    problem.plow = plow;
    problem.phigh = phigh;
    return 0.0;
  }
  if (prepare_if_empty(problem, n, lower, upper, kinds, ninf, plow, phigh)) return 0.0;
  double work[TProblem::capacity];
  prepare_t(n, nu, lower, upper, corr, kinds, work, ninf, problem.tlower, problem.tupper,
            problem.tkinds, problem.chol, plow, phigh);
  problem.plow = plow;
  problem.phigh = phigh;
  return 0.0;
}

double t_integrand(const TProblem& problem, TQuantileCaches& caches, int ndim,
                   const double* point) {
  if (ndim > TProblem::capacity - 1 || problem.nu > max_t_degrees_of_freedom)
    return std::numeric_limits<double>::quiet_NaN();
  if (problem.empty) return 0.0;
  // Below one degree of freedom the degrees of freedom are infinite: the normal product.
  if (problem.nu < 1) return normal_conditional_product(problem, ndim, point);
  return conditional_product(problem, caches, ndim, point);
}

void t_probability(TState& state, int n, int nu, const double* lower, const double* upper,
                   const int* kinds, const double* corr, int maxcalls, double abstol, double reltol,
                   double& errest, double& value, int& status) {
  t_probability_wrapped(
      state, n, nu, lower, upper, kinds, corr, maxcalls, abstol, reltol, errest, value, status,
      [](auto&& integrand) -> auto&& { return integrand; });
}

}  // namespace tavolimbra
