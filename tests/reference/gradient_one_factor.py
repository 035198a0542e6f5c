#!/usr/bin/python3
"""Derivatives of one-factor rectangle probabilities by mpmath quadrature (30 digits).

X_i = l_i T + s_i E_i with T, E_i independent standard normals, so Sigma_ij = l_i l_j for
i != j and Sigma_ii = l_i^2 + s_i^2, and
    P = int phi(t) prod_i P_i(t) dt,  P_i(t) = Phi(beta_i) - Phi(alpha_i),
    alpha_i = (a_i - l_i t)/s_i, beta_i = (b_i - l_i t)/s_i.
Differentiating under the integral:
    dP/db_k = int phi(t) phi(beta_k)/s_k prod_{i != k} P_i dt  (dP/da_k likewise, minus),
    dP/dsigma_kl (k != l, one parameter) = int phi(t) D_k D_l prod_{i != k, l} P_i dt,
        D_k = (phi(beta_k) - phi(alpha_k))/s_k  (Plackett: d^2 P/dx_k dx_l),
    dP/dsigma_kk = 1/2 int phi(t) (alpha_k phi(alpha_k) - beta_k phi(beta_k))/s_k^2
        prod_{i != k} P_i dt  (changing s_k^2 alone).
Writes gradient_one_factor.csv, one row per case:
    n, P, a_1..a_n, b_1..b_n, l_1..l_n, s2_1..s2_n, grad_a_1..n, grad_b_1..n,
    grad_cov (n*n row-major, off-diagonal entries half the one-parameter derivative).
Inputs are multiples of 1/64 (loadings and variances of 1/1024), exact in binary64; the
C++ side builds Sigma_ij = l_i l_j (exact) and Sigma_ii = l_i^2 + s2_i (exact).
"""
import mpmath as mp

mp.mp.dps = 30
inf = mp.inf


def npdf(x):
    return mp.mpf(0) if mp.isinf(x) else mp.npdf(x)


def xpdf(x):
    return mp.mpf(0) if mp.isinf(x) else x * mp.npdf(x)


def case(a, b, l, s2):
    n = len(a)
    s = [mp.sqrt(v) for v in s2]

    def parts(t):
        al = [(a[i] - l[i] * t) / s[i] for i in range(n)]
        be = [(b[i] - l[i] * t) / s[i] for i in range(n)]
        P = [mp.ncdf(be[i]) - mp.ncdf(al[i]) for i in range(n)]
        return al, be, P

    def integral(f):
        return mp.quad(lambda t: mp.npdf(t) * f(*parts(t)), [-inf, -6, -3, 0, 3, 6, inf])

    def prod_except(P, skip):
        v = mp.mpf(1)
        for i, p in enumerate(P):
            if i not in skip:
                v *= p
        return v

    value = integral(lambda al, be, P: prod_except(P, ()))
    ga = [integral(lambda al, be, P, k=k: -npdf(al[k]) / s[k] * prod_except(P, (k,)))
          for k in range(n)]
    gb = [integral(lambda al, be, P, k=k: npdf(be[k]) / s[k] * prod_except(P, (k,)))
          for k in range(n)]
    gc = [[mp.mpf(0)] * n for _ in range(n)]
    for k in range(n):
        gc[k][k] = integral(lambda al, be, P, k=k: (xpdf(al[k]) - xpdf(be[k])) / (2 * s2[k]) *
                            prod_except(P, (k,)))
        for m in range(k + 1, n):
            d = integral(lambda al, be, P, k=k, m=m: (npdf(be[k]) - npdf(al[k])) / s[k] *
                         (npdf(be[m]) - npdf(al[m])) / s[m] * prod_except(P, (k, m)))
            gc[k][m] = gc[m][k] = d / 2
    return value, ga, gb, gc


I = float("inf")
cases = [
    ([-I, -I, -I], [0.5, -0.25, 1.0], [0.5, 0.75, -0.375], [0.75, 0.4375, 0.859375]),
    ([-1.0, -0.5, 0.25], [1.5, 2.0, I], [0.625, 0.25, 0.875], [0.609375, 1.9375, 0.234375]),
    ([-I, -2.0, -1.25, -0.75], [0.0, 1.0, I, 2.5], [0.3125, -0.5, 0.6875, 0.4375],
     [1.0, 0.75, 0.5, 0.8125]),
    ([-0.5, -I, -1.0, -I, 0.0], [2.0, 0.75, 1.0, 1.5, I], [0.5, 0.5, -0.25, 0.75, 0.625],
     [0.75, 2.0, 0.9375, 0.4375, 0.609375]),
    ([-I, -I, -I, -I], [-1.5, -1.0, -2.0, -0.5], [0.8125, 0.75, 0.6875, 0.875],
     [0.34375, 0.4375, 0.53125, 0.234375]),
]

with open(__file__.replace(".py", ".csv"), "w") as out:
    out.write("# n,P,a_1..a_n,b_1..b_n,l_1..l_n,s2_1..s2_n,grad_a,grad_b,grad_cov (n*n)\n")
    out.write("n,P\n")
    for a, b, l, s2 in cases:
        am = [mp.mpf(x) for x in a]
        bm = [mp.mpf(x) for x in b]
        lm = [mp.mpf(x) for x in l]
        sm = [mp.mpf(x) for x in s2]
        value, ga, gb, gc = case(am, bm, lm, sm)
        cells = [str(len(a)), mp.nstr(value, 20)] + [repr(x) for x in a + b + l + s2]
        cells += [mp.nstr(v, 20) for v in ga + gb]
        cells += [mp.nstr(v, 20) for row in gc for v in row]
        out.write(",".join(cells) + "\n")
