// Bivariate Student t probabilities for integer nu: the lower quadrant by a finite series, exact
// for integer nu (an arc tangent start value, then about nu/2 recurrence steps); rectangles and
// outer regions as signed sums of lower quadrants, the normal values below one degree of freedom.
// From mixture_degrees_of_freedom on, quadrants and rectangles are the chi-scale mixture of
// normal rectangles (bivariate_t_mixture.cpp), of bounded cost, instead of the series.
#include "bivariate/bivariate_t.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bivariate/bivariate_normal.hpp"
#include "univariate/constants.hpp"
#include "univariate/normal.hpp"
#include "univariate/student.hpp"

namespace tavolimbra {
namespace {

using constants::pi;
using constants::two_pi;
// An odd-nu start value below this is a branch of atan2 one turn too low; above it, a value
// that is zero up to rounding stays as it is.
constexpr double odd_start_floor = -1e-15;

// Beyond 1e100 in magnitude the products of the odd start value (m2*q, about h^3) would
// overflow to NaN. The t probability beyond such a limit is below 3.2e-101 (the Cauchy tail,
// the heaviest), far under the rounding of the series, so the limit counts as infinite.
constexpr double effectively_infinite = 1e100;

// An odd-nu start value this close to 0 may sit on the wrong side of the branch cut of atan2
// (its true value near 0 or near 1); the result is then checked against its bounds.
constexpr double odd_start_cut_window = 1e-6;

// P(X < h, Y < k) for |h|, |k| <= 1e100, nu >= 1 and |rho| <= 1 (or NaN). near_cut reports
// an odd-nu start value within odd_start_cut_window of the branch cut.
double series_lower_quadrant(int nu, double h, double k, double rho, bool& near_cut) {
  const double n = nu;
  const double s = std::sqrt(n);
  const double w = 1 - rho * rho;
  const double u = h - rho * k;
  const double v = k - rho * h;
  double lambda_h = 0;
  double lambda_k = 0;
  if (std::fabs(u) + w > 0) {
    const double denominator_h = u * u + w * (n + k * k);
    const double denominator_k = v * v + w * (n + h * h);
    // A zero denominator means w = 0 with u*u (and v*v, of the same size then) underflowed:
    // the quotient is u^2/u^2 = 1.
    lambda_h = denominator_h > 0 ? u * u / denominator_h : 1.0;
    lambda_k = denominator_k > 0 ? v * v / denominator_k : 1.0;
  }
  // The sign bit decides, so that -0 counts as negative.
  const double eps_h = std::signbit(u) ? -1.0 : 1.0;
  const double eps_k = std::signbit(v) ? -1.0 : 1.0;

  double p;
  if (nu % 2 == 0) {
    p = std::atan2(std::sqrt(w), -rho) / two_pi;
    double gamma_h = h / std::sqrt(16 * (n + h * h));
    double gamma_k = k / std::sqrt(16 * (n + k * k));
    double a_k = 2 * std::atan2(std::sqrt(lambda_k), std::sqrt(1 - lambda_k)) / pi;
    double d_k = 2 * std::sqrt(lambda_k * (1 - lambda_k)) / pi;
    double a_h = 2 * std::atan2(std::sqrt(lambda_h), std::sqrt(1 - lambda_h)) / pi;
    double d_h = 2 * std::sqrt(lambda_h * (1 - lambda_h)) / pi;
    const int steps = nu / 2;
    for (int j = 1; j <= steps; ++j) {
      // 2j in double: for nu near 2^31 the integer 2j + 1 would be the largest int.
      const double two_j = 2.0 * j;
      p = p + gamma_h * (1 + eps_k * a_k);
      p = p + gamma_k * (1 + eps_h * a_h);
      a_k = a_k + d_k;
      d_k = two_j * d_k * (1 - lambda_k) / (two_j + 1);
      a_h = a_h + d_h;
      d_h = two_j * d_h * (1 - lambda_h) / (two_j + 1);
      gamma_h = gamma_h * (two_j - 1) / (two_j * (1 + h * h / n));
      gamma_k = gamma_k * (two_j - 1) / (two_j * (1 + k * k / n));
    }
  } else {
    // The radicand is (h - rho k)^2 + w (nu + k^2) >= 0; at |rho| = 1 with h near -rho k
    // the cancellation can leave it a rounding below 0, whose root would be NaN.
    const double radicand = h * h + k * k - 2 * rho * h * k + n * w;
    const double q = std::sqrt(radicand < 0 ? 0.0 : radicand);
    const double m1 = h * k + rho * n;
    const double m2 = h * k - n;
    const double m3 = h + k;
    p = std::atan2(-s * (m2 * q + m3 * m1), m2 * m1 - n * m3 * q) / two_pi;
    near_cut = std::fabs(p) < odd_start_cut_window;
    if (p < odd_start_floor) p = p + 1;
    double gamma_h = h / (two_pi * s * (1 + h * h / n));
    double gamma_k = k / (two_pi * s * (1 + k * k / n));
    double a_k = std::sqrt(lambda_k);
    double d_k = a_k;
    double a_h = std::sqrt(lambda_h);
    double d_h = a_h;
    const int steps = (nu - 1) / 2;
    for (int j = 1; j <= steps; ++j) {
      const double two_j = 2.0 * j;
      p = p + gamma_h * (1 + eps_k * a_k);
      p = p + gamma_k * (1 + eps_h * a_h);
      d_k = (two_j - 1) * d_k * (1 - lambda_k) / two_j;
      a_k = a_k + d_k;
      d_h = (two_j - 1) * d_h * (1 - lambda_h) / two_j;
      a_h = a_h + d_h;
      gamma_h = two_j * gamma_h / ((two_j + 1) * (1 + h * h / n));
      gamma_k = two_j * gamma_k / ((two_j + 1) * (1 + k * k / n));
    }
  }
  return p;
}

bool is_listed_pair(const int* kinds) {
  return kinds[0] >= 0 && kinds[0] <= 2 && kinds[1] >= 0 && kinds[1] <= 2;
}

// P(variable i outside its range), the outside set as t_outer takes it: above the upper limit
// for an even code, below the lower one for an odd code, both for code 2; for nu below 1 the
// normal value, as the rectangle routine gives it.
double outside(int nu, const double* lower, const double* upper, const int* kinds, int i) {
  auto below = [nu](double x) { return nu < 1 ? normal_cdf_chebyshev(x) : student_cdf(nu, x); };
  if (kinds[i] == 2) return below(lower[i]) + below(-upper[i]);
  return kinds[i] % 2 == 0 ? below(-upper[i]) : below(lower[i]);
}

}  // namespace

double t_lower_quadrant(int nu, double h, double k, double rho) {
  // Below one degree of freedom: the normal limit, as the rectangle routine gives it.
  if (nu < 1) return normal_upper_quadrant_chebyshev(-h, -k, rho);
  if (std::isnan(h) || std::isnan(k) || std::isnan(rho))
    return std::numeric_limits<double>::quiet_NaN();
  if (h < -effectively_infinite || k < -effectively_infinite) return 0.0;
  if (h > effectively_infinite) return k > effectively_infinite ? 1.0 : student_cdf(nu, k);
  if (k > effectively_infinite) return student_cdf(nu, h);
  if (nu >= mixture_degrees_of_freedom) {
    const double upper[2] = {h, k};
    const int kinds[2] = {0, 0};
    return std::clamp(
        t_rectangle_mixture(nu, upper, upper, kinds, std::clamp(rho, -1.0, 1.0)).value, 0.0, 1.0);
  }
  // Beyond perfect correlation 1 - rho^2 turns negative; take the perfect-correlation value of
  // the same sign, as the normal quadrant does.
  bool near_cut = false;
  const double p = series_lower_quadrant(nu, h, k, std::clamp(rho, -1.0, 1.0), near_cut);
  if (!near_cut) return p;
  // Near the branch cut the start value can be one whole turn off, which puts the result a
  // whole unit outside the bounds max(0, F(h) + F(k) - 1) <= P <= min(F(h), F(k)) that every
  // bivariate distribution obeys (e.g. nu = 1, h = 1e15, k = 1.7e15 gave -4e-16 for about 1).
  // Only such a result is moved by the unit, and then kept within the bounds.
  const double fh = student_cdf(nu, h);
  const double fk = student_cdf(nu, k);
  const double low = std::max(0.0, fh + fk - 1.0);
  const double high = std::min(fh, fk);
  if (p < low - 0.5) return std::clamp(p + 1.0, low, high);
  if (p > high + 0.5) return std::clamp(p - 1.0, low, high);
  return p;
}

double t_rectangle(int nu, const double* lower, const double* upper, const int* kinds, double rho) {
  if (nu <= 0) return normal_rectangle_chebyshev(lower, upper, kinds, rho);
  if (!is_listed_pair(kinds)) return 1.0;
  // An empty interval: probability exactly 0 (the signed sum would leave [0, 1]).
  if (has_empty_interval(lower, upper, kinds)) return 0.0;
  if (nu >= mixture_degrees_of_freedom)
    return std::clamp(
        t_rectangle_mixture(nu, lower, upper, kinds, std::clamp(rho, -1.0, 1.0)).value, 0.0, 1.0);
  auto t = [nu](double h, double k, double r) { return t_lower_quadrant(nu, h, k, r); };
  const int a = kinds[0];
  const int b = kinds[1];
  if (a == 2 && b == 2)
    return t(upper[0], upper[1], rho) - t(upper[0], lower[1], rho) - t(lower[0], upper[1], rho) +
           t(lower[0], lower[1], rho);
  if (a == 2 && b == 1) return t(-lower[0], -lower[1], rho) - t(-upper[0], -lower[1], rho);
  if (a == 2 && b == 0) return t(upper[0], upper[1], rho) - t(lower[0], upper[1], rho);
  if (a == 1 && b == 2) return t(-lower[0], -lower[1], rho) - t(-lower[0], -upper[1], rho);
  if (a == 1 && b == 1) return t(-lower[0], -lower[1], rho);
  if (a == 1 && b == 0) return t(-lower[0], upper[1], -rho);
  if (a == 0 && b == 2) return t(upper[0], upper[1], rho) - t(upper[0], lower[1], rho);
  if (a == 0 && b == 1) return t(upper[0], -lower[1], -rho);
  return t(upper[0], upper[1], rho);  // 0, 0
}

double t_outer(int nu, const double* lower, const double* upper, const int* kinds, double rho) {
  // An empty interval (code 2, lower >= upper) leaves the whole line outside it: the outer
  // probability is then the other variable's outside probability (1 when both are empty),
  // where the overlapping parts below lower and above upper would count twice.
  const bool empty[2] = {kinds[0] == 2 && lower[0] >= upper[0],
                         kinds[1] == 2 && lower[1] >= upper[1]};
  if (empty[0] && empty[1]) return 1.0;
  if (empty[0] || empty[1]) return outside(nu, lower, upper, kinds, empty[0] ? 1 : 0);
  // The private problem: each variable's part above its upper limit (even code) or below its
  // lower limit (odd code), then the other side of each two-sided variable. Entries that the
  // private codes leave unread stay NaN.
  constexpr double unread = std::numeric_limits<double>::quiet_NaN();
  double lo[2] = {unread, unread};
  double up[2] = {unread, unread};
  int codes[2];
  for (int i = 0; i < 2; ++i) {
    if (kinds[i] % 2 == 0) {
      codes[i] = 1;
      lo[i] = upper[i];
    } else {
      codes[i] = 0;
      up[i] = lower[i];
    }
  }
  double b = t_rectangle(nu, lo, up, codes, rho);
  if (kinds[0] == 2) {
    codes[0] = 0;
    up[0] = lower[0];
    b = b + t_rectangle(nu, lo, up, codes, rho);
  }
  if (kinds[1] == 2) {
    codes[1] = 0;
    up[1] = lower[1];
    b = b + t_rectangle(nu, lo, up, codes, rho);
  }
  if (kinds[0] == 2 && kinds[1] == 2) {
    codes[0] = 1;
    lo[0] = upper[0];
    b = b + t_rectangle(nu, lo, up, codes, rho);
  }
  return b;
}

}  // namespace tavolimbra
