#!/usr/bin/python3
"""Reference log-probabilities of the log goal's benchmark (log_goal_bench.cpp): equicorrelated
orthants P(X_i <= b, i = 1..500), rho = 1/2, at b = -1 and -3, from the one-dimensional
integral  P = int phi(t) Phi((b - sqrt(rho) t)/sqrt(1 - rho))^n dt  by mpmath at 30 digits
(the integrator of log_cases.py). Prints n, b, log P.
"""
import mpmath as mp


def log_orthant(n, b, dps):
    with mp.workdps(dps):
        b = mp.mpf(b)
        lam = mp.sqrt(mp.mpf(1) / 2)
        s = mp.sqrt(1 - lam * lam)

        def f(t):
            return -t * t / 2 - mp.log(2 * mp.pi) / 2 + n * mp.log(mp.ncdf((b - lam * t) / s))

        peak = mp.findroot(lambda t: mp.diff(f, t), mp.mpf(b))
        top = f(peak)
        width = 1 / mp.sqrt(-mp.diff(f, peak, 2))
        pts = [peak + k * width for k in range(-40, 41, 4)]
        return top + mp.log(mp.quad(lambda t: mp.exp(f(t) - top), pts))


for b in (-1, -3):
    print(500, b, mp.nstr(log_orthant(500, b, 30), 20))
