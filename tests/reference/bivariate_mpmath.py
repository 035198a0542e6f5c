"""High-precision bivariate normal and Student t probabilities for the reference tables.

Every probability is a one-dimensional integral over the first variable X of its density times
the conditional probability of Y's range given X = x:
  normal: Y | x ~ N(rho x, 1 - rho^2);
  t_nu:   Y | x ~ rho x + sqrt((1 - rho^2)(nu + x^2)/(nu + 1)) t_{nu+1}.
The conditional distribution is a sharp step near x = (limit)/rho when |rho| is near 1, so those
points are breakpoints of the quadrature. |rho| = 1 uses the closed forms of perfect correlation.
Inputs are binary64 values taken exactly (mpf of a float). The self-checks at the end compare
with closed forms, with the Plackett integral over rho and with the chi-scale mixture.
"""
import mpmath as mp

mp.mp.dps = 32
INF = mp.inf


def exact(x):
    return mp.mpf(float(x))


def norm_cdf(x):
    return mp.ncdf(x)


def t_cdf(nu, x):
    # Lower tail through the regularised incomplete beta function, without cancellation.
    x = mp.mpf(x)
    if x == -INF:
        return mp.mpf(0)
    if x == INF:
        return mp.mpf(1)
    tail = mp.betainc(mp.mpf(nu) / 2, mp.mpf(1) / 2, 0, nu / (nu + x * x), regularized=True) / 2
    return tail if x <= 0 else 1 - tail


def t_pdf(nu, x):
    nu = mp.mpf(nu)
    logc = mp.loggamma((nu + 1) / 2) - mp.loggamma(nu / 2) - mp.log(nu * mp.pi) / 2
    return mp.exp(logc - (nu + 1) / 2 * mp.log1p(x * x / nu))


def _breakpoints(a, b, rho, c, d):
    pts = [a, b]
    if rho != 0:
        for lim in (c, d):
            if mp.isfinite(lim):
                x0 = lim / rho
                if a < x0 < b:
                    pts.append(x0)
    if a < 0 < b:
        pts.append(mp.mpf(0))
    return sorted(set(pts))


def _interval_prob(cdf, lo, hi):
    if hi <= lo:
        return mp.mpf(0)
    return cdf(hi) - cdf(lo)


def normal_box(a, b, c, d, rho):
    """P(a < X < b, c < Y < d) for the standard bivariate normal (limits may be infinite)."""
    a, b, c, d, rho = (mp.mpf(v) for v in (a, b, c, d, rho))
    if b <= a or d <= c:
        return mp.mpf(0)
    if rho == 1:  # Y = X
        return _interval_prob(norm_cdf, max(a, c), min(b, d))
    if rho == -1:  # Y = -X
        return _interval_prob(norm_cdf, max(a, -d), min(b, -c))
    sigma = mp.sqrt((1 - rho) * (1 + rho))

    def conditional(x):
        lo = -INF if c == -INF else (c - rho * x) / sigma
        hi = INF if d == INF else (d - rho * x) / sigma
        if hi > 0 and lo > 0:  # upper tail: 1 - Phi(lo) - (1 - Phi(hi)) without cancellation
            return norm_cdf(-lo) - norm_cdf(-hi)
        return norm_cdf(hi) - norm_cdf(lo)

    f = lambda x: mp.npdf(x) * conditional(x)
    return mp.quad(f, _breakpoints(a, b, rho, c, d))


def t_box(nu, a, b, c, d, rho):
    """P(a < X < b, c < Y < d) for the standard bivariate t with nu degrees of freedom."""
    a, b, c, d, rho = (mp.mpf(v) for v in (a, b, c, d, rho))
    if b <= a or d <= c:
        return mp.mpf(0)
    if rho == 1:
        return _interval_prob(lambda x: t_cdf(nu, x), max(a, c), min(b, d))
    if rho == -1:
        return _interval_prob(lambda x: t_cdf(nu, x), max(a, -d), min(b, -c))
    w = (1 - rho) * (1 + rho)

    def conditional(x):
        scale = mp.sqrt(w * (nu + x * x) / (nu + 1))
        lo = -INF if c == -INF else (c - rho * x) / scale
        hi = INF if d == INF else (d - rho * x) / scale
        if hi > 0 and lo > 0:
            return t_cdf(nu + 1, -lo) - t_cdf(nu + 1, -hi)
        return t_cdf(nu + 1, hi) - t_cdf(nu + 1, lo)

    f = lambda x: t_pdf(nu, x) * conditional(x)
    return mp.quad(f, _breakpoints(a, b, rho, c, d))


def normal_upper(h, k, rho):
    return normal_box(h, INF, k, INF, rho)


def t_lower(nu, h, k, rho):
    return t_box(nu, -INF, h, -INF, k, rho)


# ---- Cross-checks of the integrals above by other routes ------------------------------------


def plackett_upper(h, k, rho):
    """P(X > h, Y > k) = Phi(-h) Phi(-k) + int_0^rho phi2(h, k; r) dr."""
    h, k, rho = (mp.mpf(v) for v in (h, k, rho))

    def density(r):
        w = 1 - r * r
        return mp.exp(-(h * h - 2 * r * h * k + k * k) / (2 * w)) / (2 * mp.pi * mp.sqrt(w))

    return norm_cdf(-h) * norm_cdf(-k) + mp.quad(density, [0, rho])


def chi_mixture_lower(nu, h, k, rho):
    """P(X < h, Y < k) = E_s[Phi2(h s, k s; rho)], s = sqrt(chi2_nu / nu) (slow: nested).

    Integrated over s, whose density 2 nu s f_chi2(nu s^2) has no singularity at 0."""
    nu = mp.mpf(nu)
    logc = mp.log(2 * nu) - (nu / 2) * mp.log(2) - mp.loggamma(nu / 2)

    def integrand(s):
        c = nu * s * s
        density = s * mp.exp(logc + (nu / 2 - 1) * mp.log(c) - c / 2)
        return density * normal_box(-INF, h * s, -INF, k * s, rho)

    return mp.quad(integrand, [0, 1, 3, INF])


def self_check():
    tol = mp.mpf(10) ** -25
    for rho in ("-0.9", "-0.3", "0.5", "0.99"):
        r = exact(float(rho))
        closed = mp.mpf(1) / 4 + mp.asin(r) / (2 * mp.pi)
        assert abs(normal_upper(0, 0, r) - closed) < tol, rho
        for nu in (1, 2, 5):
            assert abs(t_lower(nu, 0, 0, r) - closed) < tol, (nu, rho)
    for h, k, rho in ((0.5, -1.25, 0.6), (-2.0, 1.5, -0.95), (1.0, 1.0, 0.999)):
        assert abs(normal_upper(h, k, rho) - plackett_upper(h, k, rho)) < tol, (h, k, rho)
    for h, k in ((0.5, -1.25), (2.0, 3.0)):
        assert abs(normal_upper(h, k, 0) - norm_cdf(-h) * norm_cdf(-k)) < tol
    # The t conditional identity against the chi-scale mixture at lower precision.
    with mp.workdps(20):
        for nu, h, k, rho in ((1, 0.5, -0.75, 0.4), (4, -1.0, 2.0, -0.8)):
            a = t_lower(nu, h, k, rho)
            b = chi_mixture_lower(nu, h, k, rho)
            assert abs(a - b) < mp.mpf(10) ** -15, (nu, h, k, rho, a, b)


def fmt(x):
    """A binary64 input or reference value, round-tripping exactly."""
    if isinstance(x, int):
        return str(x)
    v = float(x)
    return "nan" if v != v else repr(v)


def write_csv(path, header_lines, columns, rows):
    with open(path, "w") as f:
        for line in header_lines:
            f.write("# " + line + "\n")
        f.write(",".join(columns) + "\n")
        for row in rows:
            f.write(",".join(fmt(v) for v in row) + "\n")
