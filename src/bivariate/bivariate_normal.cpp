// Bivariate normal upper quadrants: below |rho| = 0.925 Gauss-Legendre quadrature of the density
// integrated over the angle asin(rho); above, the perfect-correlation value plus a correction with
// its singular part in closed form. Rectangles sum quadrants; one template serves both Phi's.
#include "bivariate/bivariate_normal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bivariate/gauss_legendre_table.hpp"
#include "univariate/constants.hpp"
#include "univariate/normal.hpp"

namespace tavolimbra {
namespace {

// Rule and branch thresholds on |rho|: 0.3 and 0.925 rounded to single precision and widened, not
// the decimals; |rho| = 0.3 and 0.925 themselves fall below them.
constexpr double six_point_limit = static_cast<double>(0.3f);  // 0.30000001192092896
constexpr double twelve_point_limit = 0.75;
constexpr double asymptotic_limit = static_cast<double>(0.925f);  // 0.925000011920929
// Below this product of the (reflected) limits exp(-p/2) would outgrow the tail it multiplies.
constexpr double closed_term_cutoff = -160.0;

using constants::four_pi;
using constants::sqrt_two_pi;
using constants::two_pi;

struct Rule {
  const double* nodes;
  const double* weights;
  int points;
};

Rule choose_rule(double abs_rho) {
  using namespace gauss_legendre;
  if (abs_rho < six_point_limit) return {nodes6, weights6, points6};
  if (abs_rho < twelve_point_limit) return {nodes12, weights12, points12};
  return {nodes20, weights20, points20};
}

// P(X > h, Y > k) for |h|, |k| <= 40; phi is the family's univariate distribution function.
template <double (*phi)(double)>
double finite_upper_quadrant(double h, double k, double rho) {
  const double abs_rho = std::fabs(rho);
  const Rule rule = choose_rule(abs_rho);

  if (abs_rho < asymptotic_limit) {
    const double theta = std::asin(rho);
    const double p = h * k;
    const double m = (h * h + k * k) / 2;
    double sum = 0;
    for (int i = 0; i < rule.points; ++i) {
      const double xi = rule.nodes[i];
      const double w = rule.weights[i];
      double s = std::sin(theta * (1 + xi) / 2);
      sum = sum + w * std::exp((s * p - m) / (1 - s * s));
      s = std::sin(theta * (1 - xi) / 2);
      sum = sum + w * std::exp((s * p - m) / (1 - s * s));
    }
    return theta * sum / four_pi + phi(-h) * phi(-k);
  }

  // Reflect rho < 0 onto rho > 0 by Y -> -Y.
  double kr = k;
  double p = h * k;
  if (rho < 0) {
    kr = -k;
    p = -(h * k);
  }

  double correction = 0;
  if (abs_rho < 1) {
    const double w = (1 - rho) * (1 + rho);
    const double sigma = std::sqrt(w);
    const double delta = (h - kr) * (h - kr);
    const double alpha = (4 - p) / 8;
    const double beta = (12 - p) / 16;
    double sum =
        sigma * std::exp(-(delta / w + p) / 2) *
        (1 - alpha * (delta - w) * (1 - beta * delta / 5) / 3 + alpha * beta * (w * w) / 5);
    if (p > closed_term_cutoff) {
      const double g = std::sqrt(delta);
      sum = sum - std::exp(-p / 2) * sqrt_two_pi * phi(-g / sigma) * g *
                      (1 - alpha * delta * (1 - beta * delta / 5) / 3);
    }
    const double tau = sigma / 2;
    for (int i = 0; i < rule.points; ++i) {
      const double xi = rule.nodes[i];
      const double omega = rule.weights[i];
      const double t = tau * (1 + xi);
      double y = t * t;
      double z = std::sqrt(1 - y);
      sum = sum + tau * omega *
                      (std::exp(-delta / (2 * y) - p / (1 + z)) / z -
                       std::exp(-(delta / y + p) / 2) * (1 + alpha * y * (1 + beta * y)));
      y = w * ((1 - xi) * (1 - xi)) / 4;
      z = std::sqrt(1 - y);
      sum =
          sum + tau * omega * std::exp(-(delta / y + p) / 2) *
                    (std::exp(-p * (1 - z) / (2 * (1 + z))) / z - (1 + alpha * y * (1 + beta * y)));
    }
    correction = -sum / two_pi;
  }

  if (rho > 0) return correction + phi(-std::max(h, kr));
  return std::max(0.0, phi(-h) - phi(-kr)) - correction;
}

// Beyond 40 in magnitude a limit is infinite to double precision: Phi(-40) ~ 3.7e-350 is below
// the smallest subnormal. The formulas cannot take such limits: infinities give inf - inf, and
// for |rho| >= 0.925 a finite |h k| of a few 10^4 already makes 0 * inf in the correction.
constexpr double effectively_infinite = 40.0;

// Adds the limits the formulas cannot take: a NaN limit or rho gives NaN, a limit beyond +-40
// (infinities included) the exact probability, 0 above the upper one and the other
// variable's tail below the lower one.
template <double (*phi)(double)>
double upper_quadrant(double h, double k, double rho) {
  if (std::isnan(h) || std::isnan(k) || std::isnan(rho))
    return std::numeric_limits<double>::quiet_NaN();
  if (h > effectively_infinite || k > effectively_infinite) return 0.0;
  if (h < -effectively_infinite) return k < -effectively_infinite ? 1.0 : phi(-k);
  if (k < -effectively_infinite) return phi(-h);
  return finite_upper_quadrant<phi>(h, k, rho);
}

bool is_listed_pair(const int* kinds) {
  return kinds[0] >= 0 && kinds[0] <= 2 && kinds[1] >= 0 && kinds[1] <= 2;
}

}  // namespace

bool has_empty_interval(const double* lower, const double* upper, const int* kinds) {
  return (kinds[0] == 2 && lower[0] >= upper[0]) || (kinds[1] == 2 && lower[1] >= upper[1]);
}

namespace {

// The nine pairs of codes 0, 1, 2, as signed sums of upper quadrants.
template <double (*phi)(double)>
double listed_rectangle(const double* lower, const double* upper, const int* kinds, double rho) {
  constexpr auto u = upper_quadrant<phi>;
  const int a = kinds[0];
  const int b = kinds[1];
  if (a == 2 && b == 2)
    return u(lower[0], lower[1], rho) - u(upper[0], lower[1], rho) - u(lower[0], upper[1], rho) +
           u(upper[0], upper[1], rho);
  if (a == 2 && b == 1) return u(lower[0], lower[1], rho) - u(upper[0], lower[1], rho);
  if (a == 2 && b == 0) return u(-upper[0], -upper[1], rho) - u(-lower[0], -upper[1], rho);
  if (a == 1 && b == 2) return u(lower[0], lower[1], rho) - u(lower[0], upper[1], rho);
  if (a == 1 && b == 1) return u(lower[0], lower[1], rho);
  if (a == 1 && b == 0) return u(lower[0], -upper[1], -rho);
  if (a == 0 && b == 2) return u(-upper[0], -upper[1], rho) - u(-upper[0], -lower[1], rho);
  if (a == 0 && b == 1) return u(-upper[0], lower[1], -rho);
  return u(-upper[0], -upper[1], rho);  // 0, 0
}

// Probability of variable i's range under the kind code (after codes above 2 became 2). Only
// the limits that the code makes finite are read.
double marginal(const double* lower, const double* upper, int i, int kind) {
  if (kind == 0) return normal_cdf(upper[i]);
  if (kind == 1) return normal_cdf(-lower[i]);
  return normal_cdf(upper[i]) - normal_cdf(lower[i]);
}

}  // namespace

double normal_upper_quadrant(double h, double k, double rho) {
  return upper_quadrant<normal_cdf>(h, k, rho);
}

double normal_upper_quadrant_chebyshev(double h, double k, double rho) {
  return upper_quadrant<normal_cdf_chebyshev>(h, k, rho);
}

double normal_rectangle(const double* lower, const double* upper, const int* kinds, double rho) {
  // An empty interval (lower >= upper on a two-sided variable, every code above 1 being
  // two-sided here) has probability exactly 0, where the signed sum of quadrants would leave
  // [0, 1] for reversed limits and give rounding noise for equal ones.
  for (int i = 0; i < 2; ++i)
    if (kinds[i] >= 2 && lower[i] >= upper[i]) return 0.0;
  if (is_listed_pair(kinds)) return listed_rectangle<normal_cdf>(lower, upper, kinds, rho);
  // Any other pair: the true probability of the region. A negative code leaves its variable
  // unbounded, and a code above 2 is two-sided, as in the rest of the library.
  const int codes[2] = {std::min(kinds[0], 2), std::min(kinds[1], 2)};
  if (codes[0] >= 0 && codes[1] >= 0) return listed_rectangle<normal_cdf>(lower, upper, codes, rho);
  if (codes[0] < 0 && codes[1] < 0) return 1.0;
  if (codes[0] < 0) return marginal(lower, upper, 1, codes[1]);
  return marginal(lower, upper, 0, codes[0]);
}

double normal_rectangle_chebyshev(const double* lower, const double* upper, const int* kinds,
                                  double rho) {
  if (!is_listed_pair(kinds)) return 1.0;
  if (has_empty_interval(lower, upper, kinds)) return 0.0;
  return listed_rectangle<normal_cdf_chebyshev>(lower, upper, kinds, rho);
}

}  // namespace tavolimbra
