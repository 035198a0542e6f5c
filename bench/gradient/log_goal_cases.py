#!/usr/bin/python3
"""Reference log-probabilities of the log goal's benchmark (log_goal_bench.cpp): equicorrelated
orthants P(X_i <= b, i = 1..500), rho = 1/2, at b = -1 and -3, from the one-dimensional
integral  P = int phi(t) Phi((b - sqrt(rho) t)/sqrt(1 - rho))^n dt  by mpmath at 30 digits
(the integrator of log_cases.py). Prints n, b, log P.
"""
import mpmath as mp

from log_cases import log_orthant

for b in (-1, -3):
    print(500, b, mp.nstr(log_orthant(500, b, 30), 20))
