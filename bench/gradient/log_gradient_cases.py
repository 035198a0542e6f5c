#!/usr/bin/python3
"""Reference d log P / d b_k for the rows of log_cases.csv: equicorrelated orthants
P(X_i <= b, i = 1..n), rho = 1/2, with X_i = lam T + s E_i (lam = sqrt(1/2), s = sqrt(1 - lam^2)),
    dP/db_k = int phi(t) phi(beta)/s Phi(beta)^(n-1) dt,  beta = (b - lam t)/s,
the same for every k, divided by P = int phi(t) Phi(beta)^n dt; both integrals on the log
scale around the peak of their integrands, by mpmath at 30 digits.

Writes log_gradient_cases.csv: n,b,dlogp_db (one entry, every k).
"""
import csv

import mpmath as mp

mp.mp.dps = 30


def log_integral(f, b):
    peak = mp.findroot(lambda t: mp.diff(f, t), mp.mpf(b))
    top = f(peak)
    width = 1 / mp.sqrt(-mp.diff(f, peak, 2))
    pts = [peak + k * width for k in range(-40, 41, 4)]
    return top + mp.log(mp.quad(lambda t: mp.exp(f(t) - top), pts))


def case(n, b):
    b = mp.mpf(b)
    lam = mp.sqrt(mp.mpf(1) / 2)
    s = mp.sqrt(1 - lam * lam)

    def beta(t):
        return (b - lam * t) / s

    def log_p(t):
        return -t * t / 2 - mp.log(2 * mp.pi) / 2 + n * mp.log(mp.ncdf(beta(t)))

    def log_d(t):
        return (-t * t / 2 - mp.log(2 * mp.pi) / 2 + mp.log(mp.npdf(beta(t)) / s) +
                (n - 1) * mp.log(mp.ncdf(beta(t))))

    return mp.exp(log_integral(log_d, b) - log_integral(log_p, b))


with open(__file__.replace("log_gradient_cases.py", "log_cases.csv")) as f:
    rows = [(int(r["n"]), float(r["b"])) for r in csv.DictReader(f)]
with open(__file__.replace(".py", ".csv"), "w") as out:
    out.write("n,b,dlogp_db\n")
    for n, b in rows:
        out.write(f"{n},{b!r},{mp.nstr(case(n, b), 20)}\n")
