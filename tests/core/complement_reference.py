# Reference values of complement_test.cpp: 1 - P for rectangles that factor into univariate
# intervals, at 40 digits with mpmath. Run with /usr/bin/python3.
from mpmath import mp, mpf, ncdf, betainc, inf, sqrt

mp.dps = 40


def t_cdf(x, nu):
    x, nu = mpf(x), mpf(nu)
    half = betainc(nu / 2, mpf(1) / 2, 0, nu / (nu + x * x), regularized=True) / 2
    return half if x < 0 else 1 - half


def normal_interval(lower, upper, sd=1, mean=0):
    return ncdf((mpf(upper) - mean) / sd) - ncdf((mpf(lower) - mean) / sd)


print("one variable, (-inf, 10]:", mp.nstr(1 - normal_interval(-inf, 10), 20))
print("N(1, 4), (-inf, 15]:", mp.nstr(1 - normal_interval(-inf, 15, sd=2, mean=1), 20))
inside = (normal_interval(-9, 8.5) * normal_interval(-inf, 14, sd=2)
          * normal_interval(-3, inf, sd=sqrt(mpf('0.25'))))
print("independent, sds 1, 2, 0.5:", mp.nstr(1 - inside, 20))
print("t, nu 3, [-1000, 50]:", mp.nstr(1 - (t_cdf(50, 3) - t_cdf(-1000, 3)), 20))
