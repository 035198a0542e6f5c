// Preparation of a multivariate Student t rectangle problem: the t probabilities at one
// variable's limits, and the greedy reordering with the pivot-scaled Cholesky factor, in which
// a candidate's degrees of freedom grow with its position and a running scale stands for the
// conditioning on the earlier t values (the scale update the t integrand makes).
#include <climits>
#include <cmath>
#include <limits>

#include "multivariate/preparation.hpp"
#include "multivariate/sort_and_factor.hpp"
#include "univariate/constants.hpp"
#include "univariate/student.hpp"

namespace tavolimbra {
namespace {

// c(1) = 1/pi with pi rounded to single precision (3.1415927410125732): 0.31830987732601135,
// not the exact 1/pi 0.3183098861837907.
constexpr double single_pi_reciprocal =
    1.0 / static_cast<double>(static_cast<float>(constants::pi));
static_assert(single_pi_reciprocal == 0x1.45f306446f9b4p-2);

// The odd products start from 1/pi in single precision instead of 1/pi, so every odd c(nu)
// carries the factor pi/single(pi) = 1 - 2.78e-8; the values taken directly keep it.
constexpr double odd_product_factor = single_pi_reciprocal * constants::pi;

// The t density constants c(nu) = Gamma((nu + 1)/2) / (sqrt(pi) Gamma(nu/2)) as two running
// products, c(nu) = c(nu - 2) (nu - 1)/(nu - 2), one for odd and one for even nu. From
// large_degrees_of_freedom on, c(nu) = sqrt(nu)/K(nu) is taken directly, in a time that does
// not grow with nu.
struct DensityConstants {
  double odd = single_pi_reciprocal;  // c(1)
  double even = 0.5;                  // c(2)

  // Moves the product of nu's parity from c(nu - 2) to c(nu); nu > 2.
  void advance(int nu) {
    double& c = nu % 2 == 1 ? odd : even;
    if (nu >= large_degrees_of_freedom) {
      c = std::sqrt(static_cast<double>(nu)) / student_density_constant_large(nu);
      if (nu % 2 == 1) c = c * odd_product_factor;
      return;
    }
    c = c * static_cast<double>(nu - 1);
    c = c / static_cast<double>(nu - 2);
  }
  double at(int nu) const { return nu % 2 == 1 ? odd : even; }

  // Advances both products to c(nu - 2) and c(nu - 1), as for k = 3 to nu - 1 in turn.
  void start_at(int nu) {
    // With both values taken directly the products before them are not needed.
    const int first = nu - 2 >= large_degrees_of_freedom ? nu - 2 : 3;
    for (int k = first; k <= nu - 1; ++k) advance(k);
  }
};

// nu c(nu)/(nu - 1) / (1 + t^2/nu)^((nu - 1)/2): the density at t times (1 + t^2/nu) times
// nu/(nu - 1) times sqrt(nu), so that (g(a) - g(b))/(T(b) - T(a)) is sqrt(nu) times the mean of
// the t distribution truncated to [a, b]. nu > 1.
double mean_term(int nu, double c, double t) {
  const double v = static_cast<double>(nu);
  const double numerator = v * c / static_cast<double>(nu - 1);
  return numerator / std::pow(1.0 + t * t / v, 0.5 * static_cast<double>(nu - 1));
}

// The t family of the shared sort: a candidate at position j is judged with nu + j - 1
// degrees of freedom, the standardised limits carry the running scale that stands for the
// conditioning on the earlier t values, and y is sqrt(nu) times the mean of the truncated t.
struct TFamily {
  int nu;
  DensityConstants& constants;
  double tscale = 1.0;

  double scale() const { return tscale; }
  void limits(int j, double a, double b, int kind, double& pl, double& pu) const {
    t_limits(nu + j - 1, a, b, kind, pl, pu);
  }
  // The products follow nu + i - 1 at every step, whatever the pivot.
  void step(int i) {
    const int dof = nu + i - 1;
    if (dof > 2) constants.advance(dof);
  }
  double value(int i, int kind, double a, double b, double pl, double pu) const {
    const int dof = nu + i - 1;
    if (pu > pl) {
      double g_lower = 0.0;
      double g_upper = 0.0;
      if (dof > 1) {
        const double c = constants.at(dof);
        if (kind != 0) g_lower = mean_term(dof, c, a);
        if (kind != 1) g_upper = mean_term(dof, c, b);
      }
      return (g_lower - g_upper) / (pu - pl) / tscale;
    }
    if (dof <= 1) return 0.0;
    // An empty interval (both limits at the same probability) would divide by zero: take the
    // value the quotient tends to as the interval closes on a point, sqrt(nu) times the
    // point, with the point chosen as the normal preparation chooses it.
    const double point = kind == 0 ? b : kind == 1 ? a : (a + b) * 0.5;
    return std::sqrt(static_cast<double>(dof)) * point / tscale;
  }
  // The scale update the t integrand makes, with y in place of a sampled value.
  void placed(int i, int m, double y) {
    if (i >= m) return;
    const double yhat = y * tscale;
    tscale = tscale / std::sqrt(1.0 + (yhat + 1.0) * (yhat - 1.0) / static_cast<double>(nu + i));
  }
};

}  // namespace

void t_limits(int nu, double lower, double upper, int kind, double& plow, double& phigh) {
  if (nu < 1) {
    // Below one degree of freedom the normal limit is used, as for every t routine here.
    normal_limits(lower, upper, kind, plow, phigh);
    return;
  }
  plow = 0.0;
  phigh = 1.0;
  if (kind < 0) return;
  if (kind == 0) {
    phigh = student_cdf(nu, upper);
    return;
  }
  plow = student_cdf(nu, lower);
  if (kind != 1) phigh = student_cdf(nu, upper);
}

void prepare_t(int n, int nu, const double* lower, const double* upper, const double* corr,
               const int* kinds, double* work, int& ninf, double* tlower, double* tupper,
               int* tkinds, double* chol, double& plow, double& phigh) {
  if (nu < 1) {
    // The normal limit of the t problem (infinite degrees of freedom).
    prepare_normal(n, lower, upper, corr, kinds, work, ninf, tlower, tupper, tkinds, chol, plow,
                   phigh);
    return;
  }
  ninf = 0;
  if (n < 1) return;
  if (n > max_sorted_variables || nu > INT_MAX - n) {
    // Too many variables for a sorting call, or degrees of freedom nu + j - 1 of the later
    // positions that would leave the integers: no answer is prepared.
    plow = std::numeric_limits<double>::quiet_NaN();
    phigh = plow;
    return;
  }
  DensityConstants constants;
  constants.start_at(nu);

  copy_to_working_form(n, lower, upper, corr, kinds, ninf, tlower, tupper, tkinds, chol);
  if (ninf >= n) return;
  move_unbounded_last(n, ninf, tlower, tupper, tkinds, chol);

  TFamily family{nu, constants};
  sort_and_factor(n - ninf, n, family, work, tlower, tupper, tkinds, chol);

  t_limits(nu, tlower[0], tupper[0], tkinds[0], plow, phigh);
}

}  // namespace tavolimbra
