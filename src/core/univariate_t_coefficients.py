"""The constants of univariate_t.cpp, from mpmath at 50 digits.

- gamma_expansion: the Taylor coefficients c_k of sqrt(s / (1 - exp(-s))) at s = 0, k = 0..40,
  from the series s / (1 - exp(-s)) = sum_n (-1)^n B_n s^n / n! (B_1 = -1/2) and the square root
  of a power series with leading term 1.
- log_scaled_gamma_ratio: the coefficients (B_n(1/2) - B_n) / (n (n - 1)), n = 2, 4, ..., 18, of
  log(sqrt(a) Gamma(a + 1/2) / Gamma(a + 1)) = sum_n c_n a^(1 - n) (Stirling's series with
  Bernoulli polynomials), with a check of the truncated sum at a = 10.

Run with Debian's mpmath: /usr/bin/python3 univariate_t_coefficients.py
"""
import mpmath as mp

mp.mp.dps = 50


def gamma_expansion(count):
    f = [mp.bernoulli(n) * (-1) ** n / mp.factorial(n) for n in range(count)]
    h = [mp.mpf(1)] + [mp.mpf(0)] * (count - 1)
    for n in range(1, count):
        h[n] = (f[n] - sum(h[k] * h[n - k] for k in range(1, n))) / 2
    return h


def ratio_coefficients():
    return [(mp.bernpoly(n, mp.mpf(1) / 2) - mp.bernoulli(n)) / (n * (n - 1))
            for n in range(2, 19, 2)]


def main():
    h = gamma_expansion(41)
    print("gamma_expansion:")
    print(",\n".join(repr(float(v)) for v in h))
    # The series against the function at s = 0.7, inside the radius 2 pi.
    s = mp.mpf("0.7")
    assert abs(sum(h[n] * s ** n for n in range(41)) - mp.sqrt(s / -mp.expm1(-s))) < 1e-30
    c = ratio_coefficients()
    print("log_scaled_gamma_ratio:")
    print(",\n".join(repr(float(v)) for v in c))
    a = mp.mpf(10)
    exact = mp.log(mp.sqrt(a) * mp.gamma(a + mp.mpf(1) / 2) / mp.gamma(a + 1))
    approx = sum(cn * a ** (1 - n) for cn, n in zip(c, range(2, 19, 2)))
    print("truncation at a = 10:", mp.nstr(exact - approx, 3))


main()
