// The multivariate normal rectangle probability by sequential conditioning: the prepared
// problem turns the probability into an integral over the unit cube of one dimension less
// than the finite variables, whose integrand maps each coordinate through the normal quantile
// and multiplies the conditional probabilities of the following variables. Two finite
// variables are answered by the bivariate normal rectangle, one or none directly.
#include "multivariate/normal_probability.hpp"

#include <cmath>
#include <limits>

#include "bivariate/bivariate_normal.hpp"
#include "multivariate/driver.hpp"
#include "multivariate/preparation.hpp"
#include "univariate/normal.hpp"

namespace tavolimbra {

namespace {

// Two finite variables whose second has no positive pivot: the conditional variance
// 1 - c*c of the second is not positive, c = chol(2, 1) being the correlation, which the
// preparation leaves unscaled. The second is then the first (c = 1) or its mirror (c = -1),
// and the answer the probability of the x in the first range with x, or -x, in the second.
// A correlation beyond +-1 counts as +-1, as in the bivariate routine.
double degenerate_pair_probability(const NormalProblem& problem) {
  const double c = problem.chol[1];
  if (std::isnan(c)) return std::numeric_limits<double>::quiet_NaN();
  bool has_lower = false;
  bool has_upper = false;
  double lower = 0.0;
  double upper = 0.0;
  auto bound_below = [&](double x) {
    if (!has_lower || x > lower) lower = x;
    has_lower = true;
  };
  auto bound_above = [&](double x) {
    if (!has_upper || x < upper) upper = x;
    has_upper = true;
  };
  const int first_kind = problem.tkinds[0];
  if (first_kind != 0) bound_below(problem.tlower[0]);
  if (first_kind != 1) bound_above(problem.tupper[0]);
  const int second_kind = problem.tkinds[1];
  const bool second_has_lower = second_kind != 0;
  const bool second_has_upper = second_kind != 1;
  if (c > 0.0) {
    if (second_has_lower) bound_below(problem.tlower[1]);
    if (second_has_upper) bound_above(problem.tupper[1]);
  } else {
    if (second_has_upper) bound_below(-problem.tupper[1]);
    if (second_has_lower) bound_above(-problem.tlower[1]);
  }
  const int kind = has_lower ? (has_upper ? 2 : 1) : 0;
  double plow = 0.0;
  double phigh = 1.0;
  normal_limits(lower, upper, kind, plow, phigh);
  return phigh > plow ? phigh - plow : 0.0;
}

// The bivariate routine knows only the codes 0, 1 and 2; every code above 1 is two-sided.
inline int bivariate_kind(int kind) { return kind > 2 ? 2 : kind; }

// The product of conditional normal probabilities at `point` on a prepared problem (normal,
// or t below one degree of freedom): each coordinate becomes a normal quantile of the
// current interval, the next variable's limits are shifted by the conditional mean, and
// the probabilities are multiplied. A variable with a zero pivot is fixed by the earlier
// ones: inside or outside its interval, decided by the sign bit so that a negative zero
// counts as below, a missing end never excluding; its own sample enters no later sum, as
// the factor's column below a zero pivot is 0. ndim below the problem's capacity.
template <class Problem>
double conditional_product(const Problem& problem, int ndim, const double* point) {
  double y[Problem::capacity];
  double plow = problem.plow;
  double phigh = problem.phigh;
  double value = phigh - plow;
  for (int i = 1; i <= ndim; ++i) {
    y[i - 1] = normal_quantile(plow + point[i - 1] * (phigh - plow));
    const double* row = problem.chol + (i + 1) * i / 2;  // row i + 1 of the packed factor
    double sum = 0.0;
    for (int k = 1; k <= i; ++k) sum += row[k - 1] * y[k - 1];
    const double lower = problem.tlower[i] - sum;
    const double upper = problem.tupper[i] - sum;
    const int kind = problem.tkinds[i];
    if (row[i] > 0.0) {
      normal_limits(lower, upper, kind, plow, phigh);
    } else {
      plow = kind == 0 ? 0.0 : (std::signbit(lower) ? 0.0 : 1.0);
      phigh = kind == 1 ? 1.0 : (std::signbit(upper) ? 0.0 : 1.0);
    }
    value = value * (phigh - plow);
  }
  return value;
}

}  // namespace

double normal_conditional_product(const NormalProblem& problem, int ndim, const double* point) {
  return conditional_product(problem, ndim, point);
}

double normal_conditional_product(const TProblem& problem, int ndim, const double* point) {
  return conditional_product(problem, ndim, point);
}

double normal_init(NormalProblem& problem, int n, const double* corr, const double* lower,
                   const double* upper, const int* kinds, int& ninf, double& plow, double& phigh) {
  if (n < 1 || n > NormalProblem::capacity) {
    // No variable, or too many for the state: nothing is read or written past it, and the
    // problem has no answer (as on the t side), rather than a probability that looks valid.
    problem = NormalProblem{};
    problem.plow = std::numeric_limits<double>::quiet_NaN();
    problem.phigh = problem.plow;
    ninf = 0;
    plow = problem.plow;
    phigh = problem.phigh;
    return 0.0;
  }
  if (prepare_if_empty(problem, n, lower, upper, kinds, ninf, plow, phigh)) return 0.0;
  double work[NormalProblem::capacity];
  prepare_normal(n, lower, upper, corr, kinds, work, ninf, problem.tlower, problem.tupper,
                 problem.tkinds, problem.chol, plow, phigh);
  problem.plow = plow;
  problem.phigh = phigh;
  if (n - ninf == 2) {
    if (problem.chol[2] > 0.0) {
      // The second row is pivot-scaled: r recovers the marginal scale of the second
      // variable and c/r its correlation with the first.
      const double c = problem.chol[1];
      const double r = std::sqrt(c * c + 1.0);
      problem.tlower[1] /= r;
      problem.tupper[1] /= r;
      const double rho = c / r;
      const int pair_kinds[2] = {bivariate_kind(problem.tkinds[0]),
                                 bivariate_kind(problem.tkinds[1])};
      phigh = normal_rectangle(problem.tlower, problem.tupper, pair_kinds, rho);
    } else {
      phigh = degenerate_pair_probability(problem);
    }
    plow = 0.0;
    ++ninf;
  }
  return 0.0;
}

double normal_integrand(const NormalProblem& problem, int ndim, const double* point) {
  // The conditional values live in a fixed array of the capacity.
  if (ndim > NormalProblem::capacity - 1) return std::numeric_limits<double>::quiet_NaN();
  if (problem.empty) return 0.0;
  return normal_conditional_product(problem, ndim, point);
}

void normal_probability(NormalState& state, int n, const double* lower, const double* upper,
                        const int* kinds, const double* corr, int maxcalls, double abstol,
                        double reltol, double& errest, double& value, int& status) {
  normal_probability_wrapped(
      state, n, lower, upper, kinds, corr, maxcalls, abstol, reltol, errest, value, status,
      [](auto&& integrand) -> auto&& { return integrand; });
}

}  // namespace tavolimbra
