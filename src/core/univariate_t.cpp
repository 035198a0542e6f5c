// The lower tail T(x) = I_z(nu/2, 1/2) / 2 of Student's t distribution, z = nu / (nu + x^2),
// and its quantile in double precision: the power z^(nu/2) = exp(-E), E = nu/2 log(1 + x^2/nu),
// whose rounding in double would cost E eps, is formed from E carried in two doubles
// (a double-double logarithm; long double where that is not enough), and the rest is well
// conditioned: the continued fraction of the incomplete beta function where z < 0.37, else an
// expansion in incomplete gamma functions (reached below nu = 20 through the recurrence in
// the first parameter). The quantile is Halley's iteration from Hill's start.
#include "core/univariate_t.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "numerics/normal.hpp"

namespace tavolimbra::student_double {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inv_sqrt_pi = 0.5641895835477563;  // 1/sqrt(pi)
constexpr double two_over_sqrt_pi = 1.1283791670955126;
// log 2 as a head with its last 21 bits zero (k * ln2_hi is exact for |k| < 2^21) and a tail.
constexpr double ln2_hi = 0x1.62e42fee00000p-1;
constexpr double ln2_lo = 0x1.a39ef35793c76p-33;
constexpr double sqrt_half = 0.7071067811865476;
// The incomplete gamma expansion takes -log z up to this, the continued fraction beyond.
constexpr double xi_gamma = 1.0;

struct Split {
  double hi, lo;
};

// a + b as head and tail, exactly (Knuth's two-sum).
[[gnu::always_inline]] inline Split two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a * b as head and tail, exactly (Dekker's product with Veltkamp's splitting; no fused
// multiply-add, which the baseline instruction set lacks), for |a|, |b| below 1e290.
[[gnu::always_inline]] inline Split two_product(double a, double b) {
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  const double ca = splitter * a;
  const double a_hi = ca - (ca - a);
  const double a_lo = a - a_hi;
  const double cb = splitter * b;
  const double b_hi = cb - (cb - b);
  const double b_lo = b - b_hi;
  const double p = a * b;
  return {p, ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo};
}

// c - a * b for a * b within a few ulps of c, exactly up to the rounding of the result.
[[gnu::always_inline]] inline double residual(double c, double a, double b) {
  const Split p = two_product(a, b);
  return (c - p.hi) - p.lo;
}

// 2^k for |k| < 1023.
[[gnu::always_inline]] inline double power_of_two(int k) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + k) << 52);
}

// (log(1 + s) - log(1 - s) - 2s) / (2 s^3) = 1/3 + s^2/5 + s^4/7 + ... to s^22, which
// leaves less than 1e-17 relative for s^2 <= 0.0295.
double atanh_tail(double q) {
  constexpr double c[] = {1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9,  1.0 / 11, 1.0 / 13,
                          1.0 / 15, 1.0 / 17, 1.0 / 19, 1.0 / 21, 1.0 / 23, 1.0 / 25};
  // Estrin's scheme: a short dependency chain.
  const double q2 = q * q;
  const double q4 = q2 * q2;
  const double q8 = q4 * q4;
  const double p01 = c[0] + c[1] * q, p23 = c[2] + c[3] * q, p45 = c[4] + c[5] * q;
  const double p67 = c[6] + c[7] * q, p89 = c[8] + c[9] * q, p1011 = c[10] + c[11] * q;
  return (p01 + p23 * q2) + (p45 + p67 * q2) * q4 + (p89 + p1011 * q2) * q8;
}

// log(1 + u) for u = u_hi + u_lo >= 0 (|u_lo| <= ulp(u_hi), u_hi < 1e300) as head and tail.
// 1 + u = 2^k m with m in [sqrt(1/2), sqrt(2)), log m = 2 atanh(s) = 2s + 2s^3/3 + ...,
// s = (m - 1)/(m + 1): k log 2 and 2s are carried in two doubles, the cubic and higher terms
// in one, so the result is exact to about |s|^3 eps / 3 absolute plus 2^-100 relative.
// *s_out receives s.
Split log1p_split(double u_hi, double u_lo, double* s_out) {
  const Split w0 = two_sum(1.0, u_hi);
  const double w_lo = w0.lo + u_lo;
  int k = static_cast<int>(std::bit_cast<std::uint64_t>(w0.hi) >> 52) - 1023;
  if (w0.hi * power_of_two(-k) >= 2 * sqrt_half) ++k;
  const double scale = power_of_two(-k);
  const double m = w0.hi * scale;
  const double m_lo = w_lo * scale;
  // m - 1 is exact (m lies within a factor 2 of 1).
  const Split num = two_sum(m - 1, m_lo);
  const Split den0 = two_sum(m, 1.0);
  const double den_lo = den0.lo + m_lo;
  const double s = num.hi / den0.hi;
  const double s_lo = (residual(num.hi, s, den0.hi) + num.lo - s * den_lo) / den0.hi;
  *s_out = s;
  const double q = s * s;
  const double head = static_cast<double>(k) * ln2_hi;
  const Split h = two_sum(head, 2 * s);
  const double tail =
      h.lo + (static_cast<double>(k) * ln2_lo + 2 * s_lo + 2 * s * q * atanh_tail(q));
  return two_sum(h.hi, tail);
}

// log(sqrt(a) Gamma(a + 1/2) / Gamma(a + 1)) for a >= 10: the asymptotic series
// sum_n (B_n(1/2) - B_n) / (n (n - 1)) a^(1 - n) over even n (Stirling's series with
// Bernoulli polynomials, univariate_t_coefficients.py), to n = 18; the first omitted term is
// below 3e-19.
double log_scaled_gamma_ratio(double a) {
  constexpr double c[] = {-0.125,
                          0.005208333333333333,
                          -0.0015625,
                          0.0011858258928571428,
                          -0.001681857638888889,
                          0.0038341175426136365,
                          -0.012819730318509616,
                          0.059100405375162764,
                          -0.359287374159869};
  const double r = 1 / a;
  const double q = r * r;
  const double q2 = q * q;
  const double q4 = q2 * q2;
  const double p03 = (c[0] + c[1] * q) + (c[2] + c[3] * q) * q2;
  const double p47 = (c[4] + c[5] * q) + (c[6] + c[7] * q) * q2;
  return r * (p03 + (p47 + c[8] * q4) * q4);
}

// exp(r) for |r| <= 1/80 (the logarithm above): its Taylor series to r^7, which leaves less
// than 2e-20, in Estrin's scheme.
double exp_small(double r) {
  const double r2 = r * r;
  const double r4 = r2 * r2;
  return (1 + r) + r2 * (0.5 + r * (1.0 / 6)) +
         r4 * ((1.0 / 24 + r * (1.0 / 120)) + r2 * (1.0 / 720 + r * (1.0 / 5040)));
}

// Taylor coefficients of sqrt(s / (1 - exp(-s))) at 0 (univariate_t_coefficients.py); the
// radius of convergence is 2 pi.
constexpr double gamma_expansion[] = {1.0,
                                      0.25,
                                      0.010416666666666666,
                                      -0.0026041666666666665,
                                      -9.765625e-05,
                                      5.154079861111111e-05,
                                      1.2756024718915344e-06,
                                      -1.110097087880291e-06,
                                      -1.9670584004181822e-08,
                                      2.4836319884715677e-08,
                                      3.3966619960386745e-10,
                                      -5.690071833942187e-10,
                                      -6.3372301556671304e-12,
                                      1.3251315155878903e-11,
                                      1.2468358960996804e-13,
                                      -3.1229993780631886e-13,
                                      -2.546988626356897e-15,
                                      7.426702350918158e-15,
                                      5.3488858900327365e-17,
                                      -1.778579261088922e-16,
                                      -1.1473989542270475e-18,
                                      4.283476654726128e-18,
                                      2.5030337435180244e-20,
                                      -1.0363862910759544e-19,
                                      -5.535498379178477e-22,
                                      2.517185267159961e-21,
                                      1.2381595956438125e-23,
                                      -6.133662439105411e-23,
                                      -2.7961370314294057e-25,
                                      1.498765280596104e-24,
                                      6.366526460482833e-27,
                                      -3.671087546930156e-26,
                                      -1.4599270865193941e-28,
                                      9.010976669173599e-28,
                                      3.368660192590825e-30,
                                      -2.2159341408901155e-29,
                                      -7.815602857789675e-32,
                                      5.458327666294986e-31,
                                      1.8221419484278716e-33,
                                      -1.3464936033422798e-32,
                                      -4.266714665748715e-35};
constexpr int gamma_terms = sizeof gamma_expansion / sizeof gamma_expansion[0];

// I_z(a, 1/2) for a >= 10 and xi = -log z <= 1, with E = a xi = y_hi + y_lo. Substituting
// t = exp(-s) in the integral, I_z(a, 1/2) = 1/B(a, 1/2) int_xi^inf exp(-a s)
// (1 - exp(-s))^(-1/2) ds, and (1 - e^-s)^(-1/2) = s^(-1/2) sum c_k s^k turns it into
// sum_k c_k Gamma(k + 1/2, E) / (a^(k + 1/2) B(a, 1/2)). With h_k = Gamma(k + 1/2, E)
// sqrt(a / pi) / a^(k + 1/2), h_0 = erfc(sqrt(E)) and h_(k+1) = (k + 1/2)/a h_k +
// exp(-E) xi^(k + 1/2) / sqrt(pi a) (the recurrence of the incomplete gamma function, both
// terms positive), and I = sqrt(a) Gamma(a + 1/2)/Gamma(a + 1) times the sum c_k h_k returned
// here. The part of the
// integral beyond the radius 2 pi is of relative size exp(-a (2 pi - xi)) < 1e-23.
double gamma_series(double a, double xi, double y_hi, double y_lo) {
  const double v = std::sqrt(y_hi);
  const double v_lo = (residual(y_hi, v, v) + y_lo) / (2 * v);
  const double e = std::exp(-y_hi);
  const double h0 = std::erfc(v) - v_lo * two_over_sqrt_pi * e;
  const double e_y = e * (1 - y_lo);
  double h = h0;
  double sum = h0;
  double power = e_y * std::sqrt(xi) * inv_sqrt_pi / std::sqrt(a);
  const double inv_a = 1 / a;
  double half_k = 0.5;  // k + 1/2
  for (int k = 0; k + 1 < gamma_terms; ++k, half_k += 1) {
    h = half_k * inv_a * h + power;
    power *= xi;
    const double term = gamma_expansion[k + 1] * h;
    sum += term;
    if (std::fabs(term) <= 1e-17 * sum) break;
  }
  return sum;
}

// The continued fraction of I_z(a, b) / (z^a (1 - z)^b / (a B(a, b))), b = 1/2, by the
// forward recurrence of its convergents, A_n = A_(n-1) + d_n A_(n-2) (likewise B), with a
// division only at the end. Converges quickly for z < (a + 1)/(a + b + 2). Returns -1 if it
// has not converged after 300 steps.
double beta_fraction(double a, double z) {
  constexpr double b = 0.5;
  double a_prev = 1, b_prev = 0;  // A_(n-2), B_(n-2)
  double a_cur = 1, b_cur = 1;    // A_(n-1), B_(n-1)
  auto step = [&](double d) {
    const double a_next = a_cur + d * a_prev;
    const double b_next = b_cur + d * b_prev;
    a_prev = a_cur;
    b_prev = b_cur;
    a_cur = a_next;
    b_cur = b_next;
  };
  step(-(a + b) * z / (a + 1));
  for (double m = 1; m <= 150; ++m) {
    const double m2 = 2 * m;
    step(m * (b - m) * z / ((a - 1 + m2) * (a + m2)));
    step(-(a + m) * (a + b + m) * z / ((a + m2) * (a + 1 + m2)));
    // |A_n/B_n - A_(n-1)/B_(n-1)| against |A_n/B_n|, without dividing.
    const double lhs = a_cur * b_prev;
    if (std::fabs(lhs - a_prev * b_cur) <= 1e-17 * std::fabs(lhs)) return b_cur / a_cur;
    if (std::fabs(a_cur) > 1e150) {
      a_prev *= 1e-150;
      b_prev *= 1e-150;
      a_cur *= 1e-150;
      b_cur *= 1e-150;
    }
  }
  return -1;
}

// I_w(1/2, a) / (w^(1/2) (1 - w)^a / (B(1/2, a) / 2)) = 2F1(a + 1/2, 1; 3/2; w), a series of
// positive terms with ratio (a + 1/2 + n) w / (3/2 + n).
double central_series(double a, double w) {
  double term = 1, sum = 1, n = 0;
  for (int i = 0; i < 2000; ++i, n += 1) {
    term *= (a + 0.5 + n) / (1.5 + n) * w;
    sum += term;
    if (term <= 1e-17 * sum) return sum;
  }
  return -1;
}

}  // namespace

Lower::Lower(double nu) : nu_(nu), a_(0.5 * nu) {
  // Above 1e290 the exact products of two doubles could overflow (the caller's long double
  // path, the normal distribution there, takes it).
  if (!(nu >= 0.05) || !(nu <= 1e290)) {
    nu_ = -1;
    return;
  }
  // Below a = 10, R(a) = R(a + n) prod_(j < n) (a + 1 + j) / (a + 1/2 + j).
  if (a_ < 10) shift_ = static_cast<int>(std::ceil(10 - a_));
  a_up_ = a_ + shift_;
  rho_ = log_scaled_gamma_ratio(a_up_);
  sqrt_up_ = std::sqrt(a_up_);
  double num = 1, den = 1, b = a_;
  for (int j = 0; j < shift_; ++j, b += 1) {
    num *= b + 1;
    den *= b + 0.5;
  }
  product_ = num / den;
}

double Lower::ratio() const { return std::exp(rho_) / sqrt_up_ * product_; }

double Lower::operator()(double x) const {
  if (!(x <= 0) || nu_ < 0) return -1;
  if (x == -inf) return 0;
  const double ax = -x;
  // Beyond this x^2 / nu could overflow; the caller's long double path takes it.
  if (ax > 1e150) return -1;
  const double nu = nu_, a = a_;
  // u = x^2 / nu as head and tail.
  const double t = x * x;
  const double t_lo = two_product(x, x).lo;
  const double u = t / nu;
  if (u == 0) return 0.5;
  const double u_lo = (residual(t, u, nu) + t_lo) / nu;
  // E = a log(1 + u) as head and tail. The cubic part of the logarithm carries |s|^3 eps / 3,
  // times a in E: where that could reach 0.1 eps, long double instead.
  double s = 0;
  const Split log_w = log1p_split(u, u_lo, &s);
  double y_hi, y_lo;
  if (a * std::fabs(s * s * s) <= 0.3) {
    const Split y = two_product(a, log_w.hi);
    y_hi = y.hi;
    y_lo = y.lo + a * log_w.lo;
  } else {
    const long double e =
        static_cast<long double>(a) * std::log1p(static_cast<long double>(x) * x / nu);
    y_hi = static_cast<double>(e);
    y_lo = static_cast<double>(e - y_hi);
  }
  const double xi = log_w.hi;
  if (shift_ == 0 && xi <= xi_gamma) return 0.5 * exp_small(rho_) * gamma_series(a, xi, y_hi, y_lo);
  const double sum = nu + t;
  const double z = nu / sum;
  // z^a (1 - z)^(1/2) R(a) / sqrt(pi), with exp(-E) and the logarithm of sqrt(a + n) R(a + n)
  // in one exponential (the sum of the exponents carried in two doubles).
  const Split exponent = two_sum(-y_hi, rho_);
  const double front = std::exp(exponent.hi) * (1 + (exponent.lo - y_lo)) *
                       (ax / (std::sqrt(sum) * sqrt_up_)) * product_ * inv_sqrt_pi;
  if (xi <= xi_gamma) {
    // I_z(a, 1/2) = I_z(a + n, 1/2) + sum_(j < n) z^(a + j) (1 - z)^(1/2) R(a + j) / sqrt(pi)
    // (the recurrence in the first parameter, all terms positive), the first from the
    // expansion at a + n >= 10.
    const Split up = two_product(a_up_, log_w.hi);
    const double g = exp_small(rho_) * gamma_series(a_up_, xi, up.hi, up.lo + a_up_ * log_w.lo);
    double term = front;
    double terms = 0, b = a;
    for (int j = 0; j < shift_; ++j, b += 1) {
      terms += term;
      term *= z * (b + 0.5) / (b + 1);
    }
    return 0.5 * (g + terms);
  }
  // I_z(a, 1/2) = z^a (1 - z)^(1/2) Gamma(a + 1/2) / (Gamma(a + 1) sqrt(pi)) K.
  const double k = beta_fraction(a, z);
  if (k < 0) return -1;
  return 0.5 * front * k;
}

double Lower::central(double x, double scale) const {
  // P(x < T <= 0) = I_w(1/2, a) / 2 = w^(1/2) (1 - w)^a a R(a) / sqrt(pi) F, w = x^2/(nu + x^2);
  // scale = a R(a) / sqrt(pi).
  const double t = x * x;
  const double sum = nu_ + t;
  // Beyond w (a + 5/2) = 3/2 the series converges slowly: the lower tail takes it.
  if (nu_ < 0 || t / sum * (a_ + 2.5) >= 1.5) return -1;
  const double f = central_series(a_, t / sum);
  if (f < 0) return -1;
  return -x / std::sqrt(sum) * std::exp(-a_ * std::log1p(t / nu_)) * scale * f;
}

double lower_tail(double x, double nu) { return Lower(nu)(x); }

double density(double x, double nu, double log_c) {
  if (!(nu >= 0.05) || !(nu <= 1e290) || !(std::fabs(x) <= 1e150)) return -1;
  const double a = 0.5 * nu;
  const double t = x * x;
  const double u = t / nu;
  if (u == 0) return std::exp(log_c);
  const double u_lo = (residual(t, u, nu) + two_product(x, x).lo) / nu;
  // (a + 1/2) log(1 + u) as head and tail: a L exactly, L/2 exactly, their sum in two doubles
  // (long double where the logarithm's cubic part could cost 0.1 eps, as in the lower tail).
  double s = 0;
  const Split log_w = log1p_split(u, u_lo, &s);
  double e_hi, e_lo;
  if (a * std::fabs(s * s * s) <= 0.3) {
    const Split y = two_product(a, log_w.hi);
    const Split sum = two_sum(y.hi, 0.5 * log_w.hi);
    e_hi = sum.hi;
    e_lo = sum.lo + (y.lo + (a + 0.5) * log_w.lo);
  } else {
    const long double e =
        (static_cast<long double>(a) + 0.5L) * std::log1p(static_cast<long double>(x) * x / nu);
    e_hi = static_cast<double>(e);
    e_lo = static_cast<double>(e - e_hi);
  }
  const Split exponent = two_sum(log_c, -e_hi);
  return std::exp(exponent.hi) * (1 + (exponent.lo - e_lo));
}

double Lower::quantile(double q) const {
  if (nu_ < 0 || !(q > 0) || !(q <= 0.5)) return nan;
  if (q == 0.5) return 0;
  const double nu = nu_;
  // The start: Hill's approximation (Algorithm 396, 1970) of the upper quantile for the
  // two-sided probability 2q, a normal-based expansion in the centre and a power series of
  // the tail's inverse beyond.
  const double p2 = 2 * q;
  const double ha = 1 / (nu - 0.5);
  const double hb = 48 / (ha * ha);
  double hc = ((20700 * ha / hb - 98) * ha - 16) * ha + 96.36;
  const double hd = ((94.5 / (hb + hc) - 3) / hb + 1) * std::sqrt(ha * 1.5707963267948966) * nu;
  double hx = hd * p2;
  double hy = std::pow(hx, 2 / nu);
  if (hy > 0.05 + ha) {
    hx = -numerics::normal_quantile(q);
    hy = hx * hx;
    if (nu < 5) hc += 0.3 * (nu - 4.5) * (hx + 0.6);
    hc = (((0.05 * hd * hx - 5) * hx - 7) * hx - 2) * hx + hb + hc;
    hy = (((((0.4 * hy + 6.3) * hy + 36) * hy + 94.5) / hc - hy - 3) / hb + 1) * hx;
    hy = std::expm1(ha * hy * hy);
  } else {
    hy = ((1 / (((nu + 6) / (nu * hy) - 0.089 * hd - 0.822) * (nu + 2) * 3) + 0.5 / (nu + 4)) * hy -
          1) *
             (nu + 1) / (nu + 2) +
         1 / hy;
  }
  double x = -std::sqrt(nu * hy);
  if (!std::isfinite(x) || !(x < 0)) return nan;
  // Halley's iteration on T(x) = q (f'/f = -(nu + 1) x / (nu + x^2)), until a step below
  // 1e-9 relative: the iteration is cubic, so the step after it would be below eps.
  // Near the median T(x) - q is taken as (1/2 - q) - P(x < T <= 0), without the
  // cancellation of 1/2 - T(x) (1/2 - q is exact for q >= 1/4).
  bool centre = q >= 0.25;
  const double log_q = std::log(q);
  // a R(a) / sqrt(pi), and log f(x) = log(that / sqrt(nu)) - (a + 1/2) log(1 + x^2/nu).
  const double scale = a_ * ratio() * inv_sqrt_pi;
  const double log_c = std::log(scale / std::sqrt(nu));
  auto log_density = [&](double at) { return log_c - (a_ + 0.5) * std::log1p(at * at / nu); };
  for (int i = 0; i < 30; ++i) {
    double difference = 0;
    if (centre) {
      const double c = central(x, scale);
      if (c < 0) centre = false;
      difference = (0.5 - q) - c;
    }
    double delta = 0;
    if (centre) {
      delta = difference / std::exp(log_density(x));
    } else {
      // (T - q) / f as (T - q)/q times q/f, so that neither a density far below the smallest
      // double nor its reciprocal enters.
      const double t = (*this)(x);
      if (t < 0) return nan;
      delta = (t - q) / q * std::exp(log_q - log_density(x));
    }
    const double step = delta / (1 + 0.5 * delta * (nu + 1) * x / (nu + x * x));
    double next = x - step;
    // Keep to the lower half-line, where T is convex and the root lies.
    if (!(next < 0)) next = 0.5 * x;
    if (!std::isfinite(next)) return nan;
    x = next;
    if (std::fabs(step) <= 1e-9 * std::fabs(x)) return x;
  }
  return nan;
}

}  // namespace tavolimbra::student_double
