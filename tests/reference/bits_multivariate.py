"""Exact binary64 results of the multivariate normal and t routines, from a second
transcription of their algorithms in plain Python floats: the preparation (copy, move of the
unbounded variables, greedy ordering with the scaled Cholesky factor), the two integrands at
points, and whole driver calls with their passes.

The univariate functions are those of univariate_bits.py, the bivariate step that of
bits_bivariate.py and the cubature engine that of bits_cubature.py, so every layer is the
transcription that its own bit-level table checks. Run with /usr/bin/python3
bits_multivariate.py
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bits_bivariate as bb  # noqa: E402
import bits_cubature as bc  # noqa: E402
import univariate_bits as ub  # noqa: E402

SINGLE_SQRT_TWO_PI = float(ub.f32(2.5066282746310002))  # 2.5066282749176025
SINGLE_ONE_OVER_PI = 1.0 / float(ub.f32(3.141592653589793))  # 1 over pi in single precision
DIRECT_ERROR = float(ub.f32(2e-16))  # 2.000000033724767e-16
assert SINGLE_SQRT_TWO_PI == 2.5066282749176025
assert SINGLE_ONE_OVER_PI == 0.31830987732601135
assert DIRECT_ERROR == 2.000000033724767e-16


def tri(i, j):
    """0-based position of element (i, j), j <= i, 1-based, of the packed working triangle."""
    return i * (i - 1) // 2 + j - 1


def limits(lower, upper, kind, cdf):
    plow, phigh = 0.0, 1.0
    if kind < 0:
        return plow, phigh
    if kind == 0:
        return plow, cdf(upper)
    plow = cdf(lower)
    if kind != 1:
        phigh = cdf(upper)
    return plow, phigh


def rcswap(i, j, tl, tu, tk, n, chol):
    tl[i - 1], tl[j - 1] = tl[j - 1], tl[i - 1]
    tu[i - 1], tu[j - 1] = tu[j - 1], tu[i - 1]
    tk[i - 1], tk[j - 1] = tk[j - 1], tk[i - 1]

    def sw(a, b):
        chol[a], chol[b] = chol[b], chol[a]

    sw(tri(i, i), tri(j, j))
    for k in range(1, i):
        sw(tri(i, k), tri(j, k))
    for k in range(i + 1, j):
        sw(tri(k, i), tri(j, k))
    for k in range(j + 1, n + 1):
        sw(tri(k, i), tri(k, j))


def copy_and_drop(n, lower, upper, corr, kinds, tl, tu, tk, chol):
    """Copy into working form and move the unbounded variables to the end; returns ninf."""
    ninf = 0
    for i in range(1, n + 1):
        tk[i - 1] = kinds[i - 1]
        if kinds[i - 1] < 0:
            ninf += 1
        else:
            tl[i - 1] = tu[i - 1] = 0.0
            if kinds[i - 1] != 0:
                tl[i - 1] = lower[i - 1]
            if kinds[i - 1] != 1:
                tu[i - 1] = upper[i - 1]
        for j in range(1, i):
            chol[tri(i, j)] = corr[(i - 1) * (i - 2) // 2 + j - 1]
        chol[tri(i, i)] = 1.0
    if ninf >= n:
        return ninf
    for i in range(n, n - ninf, -1):
        if tk[i - 1] >= 0:
            for j in range(1, i):
                if tk[j - 1] < 0:
                    rcswap(j, i, tl, tu, tk, n, chol)
                    break
    return ninf


def conditional(i, j, y, chol):
    """Conditional mean sum and standard deviation s of the candidate at position j at step i,
    or None when the candidate is skipped."""
    sm = 0.0
    sq = 0.0
    for k in range(1, i):
        sm = sm + y[k - 1] * chol[tri(j, k)]
    for k in range(1, i):
        sq = sq + chol[tri(j, k)] * chol[tri(j, k)]
    var = chol[tri(j, j)] - sq
    if var != var or var < 0.0:
        return None
    s = math.sqrt(var)
    if not s > 0.0:
        return None
    return sm, s


def factor_column(i, m, pivot, chol):
    for r in range(i + 1, m + 1):
        if pivot > 0.0:
            sm = 0.0
            for k in range(1, i):
                sm = sm + chol[tri(i, k)] * chol[tri(r, k)]
            chol[tri(r, i)] = (chol[tri(r, i)] - sm) / pivot
        else:
            chol[tri(r, i)] = 0.0


def scale_row(i, pivot, kind, chol, tl, tu):
    for k in range(1, i + 1):
        chol[tri(i, k)] = chol[tri(i, k)] / pivot
    if kind != 0:
        tl[i - 1] = tl[i - 1] / pivot
    if kind != 1:
        tu[i - 1] = tu[i - 1] / pivot


def ncvsrt(n, lower, upper, corr, kinds, work, tl, tu, tk, chol, plow, phigh):
    """Arrays are changed in place; returns (ninf, plow, phigh)."""
    if n < 1:
        return 0, plow, phigh
    ninf = copy_and_drop(n, lower, upper, corr, kinds, tl, tu, tk, chol)
    if ninf >= n:
        return ninf, plow, phigh
    m = n - ninf
    y = work
    for i in range(1, m + 1):
        best = (i, 0.0, 1.0, 0.0, None, None)  # position, pl, ph, pivot, a, b
        for j in range(i, m + 1):
            c = conditional(i, j, y, chol)
            if c is None:
                continue
            sm, s = c
            a = (tl[j - 1] - sm) / s if tk[j - 1] != 0 else None
            b = (tu[j - 1] - sm) / s if tk[j - 1] != 1 else None
            pl, ph = limits(a, b, tk[j - 1], ub.phi)
            if best[2] - best[1] >= ph - pl:
                best = (j, pl, ph, s, a, b)
        pos, pl, pu, pivot, a, b = best
        if pos != i:
            rcswap(i, pos, tl, tu, tk, n, chol)
        chol[tri(i, i)] = pivot
        factor_column(i, m, pivot, chol)
        kind = tk[i - 1]
        if pivot > 0.0:
            if pu > pl + 1e-8:
                fa = 0.0 if kind == 0 else math.exp(-a * a * 0.5) / SINGLE_SQRT_TWO_PI
                fb = 0.0 if kind == 1 else math.exp(-b * b * 0.5) / SINGLE_SQRT_TWO_PI
                y[i - 1] = (fa - fb) / (pu - pl)
            elif kind == 0:
                y[i - 1] = b
            elif kind == 1:
                y[i - 1] = a
            else:
                y[i - 1] = (a + b) * 0.5
            scale_row(i, pivot, kind, chol, tl, tu)
        else:
            y[i - 1] = 0.0
    plow, phigh = limits(tl[0], tu[0], tk[0], ub.phi)
    return ninf, plow, phigh


class DensityConstants:
    """c(nu) as two running products, one for each parity."""

    def __init__(self):
        self.index = {1: 1, 0: 2}
        self.value = {1: SINGLE_ONE_OVER_PI, 0: 0.5}

    def advance(self, nu):
        p = nu % 2
        while self.index[p] < nu:
            self.index[p] += 2
            k = self.index[p]
            self.value[p] = self.value[p] * (k - 1) / (k - 2)
        return self.value[p]


def mvtsrt(n, nu, lower, upper, corr, kinds, work, tl, tu, tk, chol, plow, phigh):
    c = DensityConstants()
    for k in range(1, nu):
        if k > 2:
            c.advance(k)
    if n < 1:
        return 0, plow, phigh
    ninf = copy_and_drop(n, lower, upper, corr, kinds, tl, tu, tk, chol)
    if ninf >= n:
        return ninf, plow, phigh
    m = n - ninf
    y = work
    tscale = 1.0
    for i in range(1, m + 1):
        best = (i, 0.0, 1.0, 0.0, None, None)
        for j in range(i, m + 1):
            cand = conditional(i, j, y, chol)
            if cand is None:
                continue
            sm, s = cand
            a = (tl[j - 1] - sm) * tscale / s
            b = (tu[j - 1] - sm) * tscale / s
            pl, ph = limits(a, b, tk[j - 1], lambda t, d=nu + j - 1: ub.student(d, t, False))
            if best[2] - best[1] >= ph - pl:
                best = (j, pl, ph, s, a, b)
        pos, pl, pu, pivot, a, b = best
        if pos != i:
            rcswap(i, pos, tl, tu, tk, n, chol)
        chol[tri(i, i)] = pivot
        factor_column(i, m, pivot, chol)
        v = nu + i - 1
        if v > 2:
            c.advance(v)
        cv = c.value[v % 2]
        kind = tk[i - 1]
        if pivot > 0.0:
            assert pu != pl, "an empty interval: outside the literal algorithm"

            def g(t):
                return v * cv / (v - 1) / math.pow(1.0 + t * t / v, 0.5 * (v - 1))

            ga = 0.0 if (kind == 0 or v <= 1) else g(a)
            gb = 0.0 if (kind == 1 or v <= 1) else g(b)
            y[i - 1] = (ga - gb) / (pu - pl) / tscale
            scale_row(i, pivot, kind, chol, tl, tu)
        else:
            y[i - 1] = 0.0
        if i < m:
            yh = y[i - 1] * tscale
            tscale = tscale / math.sqrt(1.0 + (yh + 1.0) * (yh - 1.0) / (nu + i))
    plow, phigh = limits(tl[0], tu[0], tk[0], lambda t: ub.student(nu, t, False))
    return ninf, plow, phigh


class NormalState:
    def init(self, n, corr, lower, upper, kinds, plow, phigh):
        self.tl = [-99.0] * 100
        self.tu = [-99.0] * 100
        self.tk = [0] * 100
        self.chol = [0.0] * 5050
        work = [0.0] * 100
        ninf, plow, phigh = ncvsrt(n, lower, upper, corr, kinds, work, self.tl, self.tu,
                                   self.tk, self.chol, plow, phigh)
        self.first = (plow, phigh)
        if n - ninf == 2:
            cc = self.chol[tri(2, 1)]
            r = math.sqrt(cc * cc + 1.0)
            self.tl[1] = self.tl[1] / r
            self.tu[1] = self.tu[1] / r
            rho = cc / r
            phigh = bb.bvn(self.tl[0:2], self.tu[0:2], self.tk[0:2], rho)
            plow = 0.0
            ninf += 1
        return ninf, plow, phigh

    def fnc(self, ndim, point):
        pl, pu = self.first
        value = pu - pl
        y = [0.0] * ndim
        for i in range(1, ndim + 1):
            y[i - 1] = ub.phinv(pl + point[i - 1] * (pu - pl))
            sm = 0.0
            for k in range(1, i + 1):
                sm = sm + self.chol[tri(i + 1, k)] * y[k - 1]
            lo = self.tl[i] - sm
            hi = self.tu[i] - sm
            kind = self.tk[i]
            if self.chol[tri(i + 1, i + 1)] > 0.0:
                pl, pu = limits(lo, hi, kind, ub.phi)
            else:
                pl = 1.0 if math.copysign(1.0, lo) > 0.0 else 0.0
                pu = 1.0 if math.copysign(1.0, hi) > 0.0 else 0.0
                if kind == 0:
                    pl = 0.0
                if kind == 1:
                    pu = 1.0
            value = value * (pu - pl)
        return value


class TState:
    def init(self, n, nu, corr, lower, upper, kinds, plow, phigh):
        self.tl = [-99.0] * 20
        self.tu = [-99.0] * 20
        self.tk = [0] * 20
        self.chol = [0.0] * 210
        work = [0.0] * 20
        ninf, plow, phigh = mvtsrt(n, nu, lower, upper, corr, kinds, work, self.tl, self.tu,
                                   self.tk, self.chol, plow, phigh)
        self.nu = nu
        self.first = (plow, phigh)
        return ninf, plow, phigh

    def fnc(self, ndim, point):
        nu = self.nu
        pl, pu = self.first
        value = pu - pl
        tscale = 1.0
        y = [0.0] * ndim
        for i in range(1, ndim + 1):
            t = ub.stdinv(nu + i - 1, pl + point[i - 1] * (pu - pl))
            y[i - 1] = t / tscale
            tscale = tscale / math.sqrt(1.0 + (t - 1.0) * (t + 1.0) / (nu + i))
            sm = 0.0
            for k in range(1, i + 1):
                sm = sm + self.chol[tri(i + 1, k)] * y[k - 1]
            pl, pu = limits((self.tl[i] - sm) * tscale, (self.tu[i] - sm) * tscale, self.tk[i],
                            lambda x, d=nu + i: ub.student(d, x, False))
            value = value * (pu - pl)
        return value


def driver(n, init, fnc, maxcalls, abstol, reltol):
    """Returns (errest, value, status, passes)."""
    work = [0.0] * 8000
    if n < 1 or n > 20:
        return 1.0, 0.0, 2, 0
    ninf, plow, phigh = init()
    status = 0
    m = n - ninf
    if m == 0:
        return 0.0, 1.0, 0, 0
    if m == 1:
        return DIRECT_ERROR, phigh - plow, 0, 0
    ndim = m - 1
    rulecalls, _, _, st = bc.adapt(ndim, 1, 0, fnc, abstol, reltol, 8000, work)
    assert st == 2
    passlimit = min(10 * rulecalls, maxcalls)
    mincalls, errest, value, status = bc.adapt(ndim, 0, passlimit, fnc, abstol, reltol, 8000,
                                               work)
    assert status != 2, "a refused first pass: outside the literal algorithm"
    passes = 1
    totcalls = mincalls
    previous = value
    tol = bc.fmax_nan(abstol, reltol * abs(value))
    if not errest > tol:
        return errest, value, status, passes
    while True:
        passlimit = max(min(3 * passlimit // 2, maxcalls - totcalls), 2 * rulecalls)
        mincalls, e, value, status = bc.adapt(ndim, -1, passlimit, fnc, abstol, reltol, 8000,
                                              work)
        assert passes < 1000, "passes without end"
        passes += 1
        totcalls += mincalls
        errest = abs(value - previous) + math.sqrt(rulecalls * (e * e) / totcalls)
        tol = bc.fmax_nan(abstol, reltol * abs(value))
        if not errest > tol:
            return errest, value, 0, passes
        if maxcalls - totcalls <= 2 * rulecalls:
            return errest, value, status, passes
        previous = value


def sadmvn(n, lower, upper, kinds, corr, maxcalls, abstol, reltol):
    st = NormalState()
    return driver(n, lambda: st.init(n, corr, lower, upper, kinds, 0.0, 0.0), st.fnc,
                  maxcalls, abstol, reltol)


def sadmvt(n, nu, lower, upper, kinds, corr, maxcalls, abstol, reltol):
    st = TState()
    return driver(n, lambda: st.init(n, nu, corr, lower, upper, kinds, 0.0, 0.0), st.fnc,
                  maxcalls, abstol, reltol)


# ---- problems -------------------------------------------------------------------------

PROBLEMS = {
    # name: (lower, upper, kinds, packed correlations)
    "mixed4": ([-1.5, -0.5, 0.25, -2.0], [1.0, 1.75, 2.0, 0.5], [2, 0, 1, 2],
               [0.5, 0.25, 0.375, -0.125, 0.3, 0.2]),
    "unbounded_first4": ([0.0, -1.0, -0.5, -2.0], [0.0, 1.0, 2.5, 1.5], [-1, 0, 2, 1],
                         [0.6, 0.1, 0.4, -0.2, 0.3, 0.5]),
    "independent3": ([-1.0, -0.5, -2.0], [1.0, 0.5, 2.0], [2, 2, 2], [0.0, 0.0, 0.0]),
    "equal_widths3": ([-0.5, -0.5, -1.0], [0.5, 0.5, 2.0], [2, 2, 2], [0.25, 0.5, -0.125]),
    "narrow3": ([-1.0, 0.25, -0.5], [1.0, 0.25 + 2.0 ** -30, 1.5], [2, 2, 2], [0.3, -0.2, 0.45]),
    "mixed5": ([-1.0, -2.0, -0.5, -1.5, 0.0], [2.0, 1.0, 1.5, 0.75, 2.0], [2, 1, 0, 2, -1],
               [0.2, 0.4, 0.1, -0.3, 0.25, 0.35, 0.15, 0.2, -0.1, 0.05]),
    "far_tail3": ([2.5, -1.0, -3.0], [4.0, 3.0, -1.5], [2, 1, 2], [0.7, -0.4, -0.5]),
    "pair_and_unbounded3": ([-0.5, 0.0, -1.0], [1.5, 0.0, 0.75], [2, -1, 0], [0.4, 0.9, 0.6]),
}
# Normal only: a variable with lower = upper (an empty interval, for which the t preparation
# has no rule), and a correlation of 1 between the first two variables, a zero pivot.
NORMAL_ONLY = {
    "point_variable3": ([-1.0, 0.5, -0.75], [1.25, 0.5, 1.0], [2, 2, 2], [0.3, -0.2, 0.45]),
    "singular3": ([-1.0, -0.5, -1.25], [1.0, 1.5, 0.75], [2, 2, 2], [1.0, 0.5, 0.5]),
}


def main():
    rows = []
    FIELD = dict(op=1, n=2, nu=3, maxcalls=4, abstol=5, reltol=6, lower=20, upper=21,
                 kinds=22, corr=23, points=24, ninf=40, tlower=41, tupper=42, tkinds=43,
                 chol=44, work=45, plow=46, phigh=47, fnc=48, value=49, errest=50, status=51,
                 passes=52)
    OP = dict(ncvsrt=1, mvtsrt=2, mvnfnc=3, fncmvt=4, sadmvn=5, sadmvt=6)
    case = [0]

    def new_case(op, n, nu=0):
        case[0] += 1
        put(case[0], "op", OP[op])
        put(case[0], "n", n)
        put(case[0], "nu", nu)
        return case[0]

    def put(c, field, value, index=0):
        if isinstance(value, (list, tuple)):
            for i, v in enumerate(value):
                rows.append((c, FIELD[field], i, float(v)))
        else:
            rows.append((c, FIELD[field], index, float(value)))

    def put_problem(c, lower, upper, kinds, corr):
        put(c, "lower", lower)
        put(c, "upper", upper)
        put(c, "kinds", kinds)
        put(c, "corr", corr)

    normal_problems = dict(PROBLEMS, **NORMAL_ONLY)
    # Preparation: every output array; arrays start filled with -99 (kinds with 7) so that
    # entries the routine leaves alone are seen to be left alone.
    for name, (lo, up, kd, co) in normal_problems.items():
        n = len(lo)
        for op, nus in (("ncvsrt", (0,)), ("mvtsrt", (1, 2, 3, 6))):
            if op == "mvtsrt" and name in NORMAL_ONLY:
                continue
            for nu in nus:
                c = new_case(op, n, nu)
                put_problem(c, lo, up, kd, co)
                tl, tu, tk = [-99.0] * n, [-99.0] * n, [7] * n
                chol = [-99.0] * (n * (n + 1) // 2)
                work = [-99.0] * n
                if op == "ncvsrt":
                    ninf, pl, ph = ncvsrt(n, lo, up, co, kd, work, tl, tu, tk, chol, -99.0,
                                          -99.0)
                else:
                    ninf, pl, ph = mvtsrt(n, nu, lo, up, co, kd, work, tl, tu, tk, chol,
                                          -99.0, -99.0)
                for fname, v in (("ninf", ninf), ("tlower", tl), ("tupper", tu),
                                 ("tkinds", tk), ("chol", chol), ("work", work), ("plow", pl),
                                 ("phigh", ph)):
                    put(c, fname, v)

    # Integrands at points, after their initialisation entries.
    pts = [0.5, 0.125, 0.875, 0.03125, 0.96875, 0.3, 0.0, 1.0, 0.6180339887498949, 0.2]
    for name, (lo, up, kd, co) in normal_problems.items():
        n = len(lo)
        for op, nus in (("mvnfnc", (0,)), ("fncmvt", (1, 4, 9))):
            if op == "fncmvt" and name in NORMAL_ONLY:
                continue
            for nu in nus:
                c = new_case(op, n, nu)
                put_problem(c, lo, up, kd, co)
                if op == "mvnfnc":
                    st = NormalState()
                    ninf, pl, ph = st.init(n, co, lo, up, kd, -99.0, -99.0)
                else:
                    st = TState()
                    ninf, pl, ph = st.init(n, nu, co, lo, up, kd, -99.0, -99.0)
                put(c, "ninf", ninf)
                put(c, "plow", pl)
                put(c, "phigh", ph)
                ndim = n - ninf - 1
                if ndim < 1:
                    continue
                points = []
                values = []
                for p in range(6):
                    point = [pts[(3 * p + 2 * k) % len(pts)] for k in range(ndim)]
                    points.extend(point)
                    values.append(st.fnc(ndim, point))
                put(c, "points", points)
                put(c, "fnc", values)

    # Whole driver calls.
    runs_n = [
        ("mixed4", 2000, 1e-5, 0.0),
        ("mixed4", 20000, 1e-7, 0.0),
        ("unbounded_first4", 5000, 0.0, 1e-5),
        ("independent3", 1000, 1e-6, 0.0),
        ("equal_widths3", 3000, 1e-6, 0.0),
        ("point_variable3", 3000, 1e-6, 0.0),
        ("mixed5", 4000, 1e-5, 0.0),
        ("far_tail3", 6000, 1e-8, 0.0),
        ("narrow3", 2000, 1e-12, 0.0),
        ("pair_and_unbounded3", 500, 1e-6, 0.0),
        ("singular3", 3000, 1e-5, 0.0),
        ("mixed4", 1500, 0.0, 0.0),  # no tolerance: the budget ends the passes
        ("mixed5", 5000, 1e-10, 0.0),
    ]
    for name, maxcalls, abstol, reltol in runs_n:
        lo, up, kd, co = normal_problems[name]
        n = len(lo)
        c = new_case("sadmvn", n)
        put_problem(c, lo, up, kd, co)
        put(c, "maxcalls", maxcalls)
        put(c, "abstol", abstol)
        put(c, "reltol", reltol)
        errest, value, status, passes = sadmvn(n, lo, up, kd, co, maxcalls, abstol, reltol)
        put(c, "value", value)
        put(c, "errest", errest)
        put(c, "status", status)
        put(c, "passes", passes)
        print("sadmvn %-20s value %.17g errest %.3g status %d passes %d"
              % (name, value, errest, status, passes))
    # Answers without the engine: one finite variable, all unbounded, and n out of range.
    direct = [
        (3, [0.0, -1.0, 0.0], [0.0, 1.5, 0.0], [-1, 2, -2], [0.5, 0.5, 0.5]),
        (2, [0.0, 0.0], [0.0, 0.0], [-1, -1], [0.5]),
        (2, [-1.0, 0.25], [0.5, 2.0], [2, 1], [-0.625]),
        (0, [], [], [], []),
        (21, [], [], [], []),
    ]
    for nu in (0, 3):
        for n, lo, up, kd, co in direct:
            op = "sadmvn" if nu == 0 else "sadmvt"
            c = new_case(op, n, nu)
            put_problem(c, lo, up, kd, co)
            put(c, "maxcalls", 1000)
            put(c, "abstol", 1e-6)
            put(c, "reltol", 0.0)
            if nu == 0:
                res = sadmvn(n, lo, up, kd, co, 1000, 1e-6, 0.0)
            else:
                res = sadmvt(n, nu, lo, up, kd, co, 1000, 1e-6, 0.0)
            put(c, "value", res[1])
            put(c, "errest", res[0])
            put(c, "status", res[2])
            put(c, "passes", res[3])
    runs_t = [
        ("mixed4", 1, 2000, 1e-5, 0.0),
        ("mixed4", 4, 6000, 1e-6, 0.0),
        ("unbounded_first4", 3, 3000, 0.0, 1e-4),
        ("independent3", 2, 2000, 1e-6, 0.0),
        ("equal_widths3", 5, 2000, 1e-5, 0.0),
        ("mixed5", 7, 3000, 1e-4, 0.0),
        ("far_tail3", 10, 3000, 1e-7, 0.0),
        ("narrow3", 3, 2000, 1e-12, 0.0),
        ("pair_and_unbounded3", 2, 600, 1e-9, 0.0),  # two finite variables: one dimension
        ("pair_and_unbounded3", 6, 3000, 1e-12, 0.0),
        ("mixed4", 3, 2500, 1e-10, 0.0),
        ("unbounded_first4", 1, 4000, 0.0, 0.0),
    ]
    for name, nu, maxcalls, abstol, reltol in runs_t:
        lo, up, kd, co = PROBLEMS[name]
        n = len(lo)
        c = new_case("sadmvt", n, nu)
        put_problem(c, lo, up, kd, co)
        put(c, "maxcalls", maxcalls)
        put(c, "abstol", abstol)
        put(c, "reltol", reltol)
        errest, value, status, passes = sadmvt(n, nu, lo, up, kd, co, maxcalls, abstol, reltol)
        put(c, "value", value)
        put(c, "errest", errest)
        put(c, "status", status)
        put(c, "passes", passes)
        print("sadmvt %-20s nu %2d value %.17g errest %.3g status %d passes %d"
              % (name, nu, value, errest, status, passes))

    with open(os.path.join(HERE, "bits_multivariate.csv"), "w") as out:
        out.write("# Exact results of the multivariate routines from bits_multivariate.py: each\n")
        out.write("# row is case, field, index, value. Fields: " + ", ".join(
            "%d %s" % (v, k) for k, v in FIELD.items()) + ".\n")
        out.write("# Operations: " + ", ".join("%d %s" % (v, k) for k, v in OP.items())
                  + ". Points are ndim coordinates each, one after the other; outputs that\n")
        out.write("# the routine leaves alone hold the -99 (kinds 7) they started with.\n")
        out.write("case,field,index,value\n")
        for c, field, index, value in rows:
            out.write("%d,%d,%d,%s\n" % (c, field, index, float(value).hex()))
    print(case[0], "cases,", len(rows), "rows")


if __name__ == "__main__":
    main()
