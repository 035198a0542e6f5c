#!/usr/bin/python3
"""Reference log-probabilities for the log estimator's benchmark: equicorrelated orthants
P(X_i <= b, i = 1..n), rho = 1/2, at n = 10, 50, 100 with b (a multiple of 1/64) chosen so
that P is near 1e-3, 1e-10, 1e-30, 1e-100, 1e-200 and 1e-300, from the one-dimensional
integral  P = int phi(t) Phi((b - sqrt(rho) t)/sqrt(1 - rho))^n dt  by mpmath at 30 digits.

Writes log_cases.csv: n,b,log_p.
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


if __name__ == "__main__":
    rows = []
    for n in (10, 50, 100):
        for target in (-3, -10, -30, -100, -200, -300):
            goal = target * mp.log(10)
            lo, hi = -60.0, 3.0  # log P increases with b
            for _ in range(30):
                mid = (lo + hi) / 2
                if log_orthant(n, mid, 15) < goal:
                    lo = mid
                else:
                    hi = mid
            b = round(hi * 64) / 64
            rows.append((n, b, log_orthant(n, b, 30)))

    with open(__file__.replace(".py", ".csv"), "w") as out:
        out.write("n,b,log_p\n")
        for n, b, v in rows:
            out.write(f"{n},{b!r},{mp.nstr(v, 20)}\n")
