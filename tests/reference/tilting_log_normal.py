#!/usr/bin/python3
"""log Phi(x) and log(Phi(b) - Phi(a)) at exactly representable points, by mpmath at 60 digits.

Writes tilting_log_normal.csv: kind,a,b,value with kind 0 (value = log Phi(b), a = -inf) or
kind 1 (value = log(Phi(b) - Phi(a))). Inputs are decimal strings that are exact
binary64 values (multiples of 1/64); 'inf' marks an open end.
"""
import mpmath as mp

mp.mp.dps = 60


def phi_lower(x):
    return mp.ncdf(x)


def log_interval(a, b):
    # Phi(b) - Phi(a) = (erfc(-b/sqrt2) - erfc(-a/sqrt2))/2, taken in the tail that keeps digits
    if a > 0:
        a, b = -b, -a
    return mp.log(mp.ncdf(b) - mp.ncdf(a))


cdf_points = [-1000, -200, -100, -50, -38.5, -37.5, -37, -36.875, -30, -20, -10, -8, -5, -2.5,
              -1, -0.25, 0, 0.25, 1, 2.5, 5, 8, 10, 20]
intervals = [
    ("-inf", -40), (-41, -40), (-40.015625, -40), (-40, -39.984375), (40, 41), (39.5, "inf"),
    (-1, 1), (-0.0078125, 0.0078125), (0.5, 0.5078125), (-3, -2), (2, 3), (-8, 8),
    (-20, -19.5), (-100, -99), (-100, -99.9990234375), (-6, "inf"), ("-inf", 6), (-0.0009765625, 0),
    (-0.5, 30), (-30, 0.5), (-300, -299), (10, 12), (-12, 37.5), ("-inf", "inf"),
]


def num(v):
    return mp.inf if v == "inf" else -mp.inf if v == "-inf" else mp.mpf(v)


with open(__file__.replace(".py", ".csv"), "w") as out:
    out.write("kind,a,b,value\n")
    for x in cdf_points:
        x = mp.mpf(x)
        v = mp.log(mp.ncdf(x)) if x <= 0 else mp.log1p(-mp.ncdf(-x))
        out.write(f"0,-inf,{mp.nstr(x, 20)},{mp.nstr(v, 20)}\n")
    for a, b in intervals:
        a, b = num(a), num(b)
        if a > -mp.inf and b < mp.inf and a > 0:
            v = log_interval(a, b)
        elif a == -mp.inf:
            v = mp.log(mp.ncdf(b)) if b <= 0 else mp.log1p(-mp.ncdf(-b))
        elif b == mp.inf:
            v = mp.log(mp.ncdf(-a)) if a >= 0 else mp.log1p(-mp.ncdf(a))
        else:
            v = log_interval(a, b)
        out.write(f"1,{mp.nstr(a, 20)},{mp.nstr(b, 20)},{mp.nstr(v, 20)}\n")
