"""Exact binary64 results of the cubature engine, from a second transcription of its
algorithms in plain Python floats: the rule tables, the generator sums, the rule over a
region, the fourth-difference choice of axis, the region heap and whole adaptive runs, fresh
and continued, with the store laid out in one flat work array as the engine lays it out.

Python floats are binary64 with correctly rounded arithmetic, and math.exp and math.cos are
the C library's, so the integrands below (the C++ test defines the same ones) give the same
bits in both languages. The engine part is imported by bits_multivariate.py.
Run with /usr/bin/python3 bits_cubature.py
"""
import math
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))

LAMBDA3 = float(np.float32(0.4707))  # 0.4706999957561493
LAMBDAP = float(np.float32(0.85))  # 0.8500000238418579
LAMBDA2 = 0.9137588164001152  # 4/(15 - 5/lambda3)
LAMBDA1_LOW = 0.16488248047920093  # 8 l3 (31 l3 - 15) / ((3 l3 - 1)(5 l3 - 3) 35)
SQRT_LAMBDA1_LOW = 0.4060572379347534
SQRT_LAMBDA2 = 0.9559073262613459
SQRT_LAMBDAP = 0.9219544586593516
SQRT_LAMBDA3 = 0.6860757944689124


def rule_size(ndim):
    if ndim == 1:
        return 5, 9
    if ndim <= 11:
        return 6, 2 ** ndim + 2 * ndim * (ndim + 2) + 1
    return 6, 2 * ndim * (2 * ndim + 1) + 1


def fmax_nan(a, b):
    """max that takes the other operand when one is NaN."""
    if a != a:
        return b
    if b != b:
        return a
    return a if a >= b else b


# ---- basic rule ------------------------------------------------------------------------

def rulnrm(rulelen, nnull, rulepoints, w, rulecon):
    """w is a flat list, rule k (1-based) in w[(k-1)*rulelen : k*rulelen]."""
    def W(i, k):
        return w[(k - 1) * rulelen + i - 1]

    def dot(a, b):
        s = 0.0
        for i in range(1, rulelen + 1):
            s = s + (rulepoints[i - 1] * W(i, a)) * W(i, b)
        return s

    q = dot(1, 1)
    for k in range(2, nnull + 1):
        for i in range(1, rulelen + 1):
            w[(k - 1) * rulelen + i - 1] = W(i, k) - W(i, 1)
        for j in range(2, k):
            alpha = -(dot(j, k) / q)
            for i in range(1, rulelen + 1):
                w[(k - 1) * rulelen + i - 1] = W(i, j) * alpha + W(i, k)
        normcf = math.sqrt(q / dot(k, k))
        for i in range(1, rulelen + 1):
            w[(k - 1) * rulelen + i - 1] = W(i, k) * normcf
    for k in range(2, nnull + 1):
        for i in range(1, rulelen + 1):
            w[(k - 1) * rulelen + i - 1] = W(i, k) / rulecon


def bsinit(ndim, rulelen):
    """Returns (weights, generators) as flat lists."""
    n = ndim
    w = [0.0] * (rulelen * 4)
    g = [0.0] * (ndim * rulelen)

    def setw(i, k, v):
        w[(k - 1) * rulelen + i - 1] = v

    def getw(i, k):
        return w[(k - 1) * rulelen + i - 1]

    rp = [1, 2 * n, 2 * n, 2 * n, 2 * n * (n - 1), 0]
    t = float(2 * (n - 1))
    setw(5, 1, 0.009708932700129751)
    if n <= 11:
        setw(rulelen, 1, 0.3551433219313008 / 2 ** n)
        w21, w31 = 0.12359395219125428, 0.06862336983104259
        w22, w32 = 0.42350648800684787, 0.10597749065401021
        w24 = 1.0108209567340347
        sl1 = SQRT_LAMBDA1_LOW
    else:
        k = float(35 * (n - 1))
        l1 = (0.44305882064396596 * k / 9.0 - 1.9717317546930044) / (
            k * 0.9412764492003456 / 9.0 - 5.169019574179603)
        w21 = 0.980084429777186 / (((210.0 * l1) * (l1 - LAMBDA3)) * (l1 - LAMBDA2))
        w31 = ((15.0 - (l1 + LAMBDA3) * 21.0) + 16.474499851465225 * l1) / (
            85.01826974492488 * (LAMBDA2 - l1))
        w22 = -1.5687940820005766 / ((30.0 * l1) * (l1 - LAMBDA2))
        w32 = (3.0 - 5.0 * l1) / ((LAMBDA2 - l1) * 27.412764492003458)
        w24 = 1.0 / (6.0 * l1)
        sl1 = math.sqrt(l1)
    setw(2, 1, w21)
    setw(3, 1, w31 - getw(5, 1) * t)
    if n <= 11:
        rp[rulelen - 1] = 2 ** n
        for j in range(n):
            g[(rulelen - 1) * n + j] = SQRT_LAMBDA3
    else:
        rp[5] = 2 * n * (n - 1)
        setw(6, 1, 0.0887858304828252)
        g[5 * n] = g[5 * n + 1] = SQRT_LAMBDA3
    if n >= 2:
        setw(5, 2, 0.03326858569717101)
        setw(5, 3, 0.03326858569717101)
    setw(3, 2, w32 - getw(5, 2) * t)
    setw(2, 2, w22)
    setw(4, 3, 0.9649074638168894)
    setw(3, 3, -0.7151829222917399 - t * getw(5, 3))
    setw(2, 4, w24)
    g[1 * n] = sl1
    g[2 * n] = SQRT_LAMBDA2
    g[3 * n] = SQRT_LAMBDAP
    if n >= 2:
        g[4 * n] = g[4 * n + 1] = SQRT_LAMBDA2
    for kk in range(1, 5):
        v = 1.0
        for i in range(2, rulelen + 1):
            v = v - rp[i - 1] * getw(i, kk)
        setw(1, kk, v)
    rulnrm(rulelen, 4, rp[:rulelen], w, 2.0)
    return w, g


def fulsum(ndim, center, width, point, gen, f):
    """center, width: sequences; point, gen: lists of ndim, changed in place (gen restored)."""
    total = 0.0
    while True:
        for j in range(ndim):
            point[j] = center[j] + gen[j] * width[j]
        partial = 0.0
        while True:
            partial = partial + f(ndim, point)
            again = False
            for j in range(ndim):
                gen[j] = -gen[j]
                point[j] = center[j] + gen[j] * width[j]
                if gen[j] < 0.0:
                    again = True
                    break
            if not again:
                break
        total = total + partial
        # next arrangement
        found = 0
        for i in range(2, ndim + 1):
            if gen[i - 2] > gen[i - 1]:
                found = i
                break
        if found == 0:
            break
        i = found
        g = gen[i - 1]
        x = i - 1
        y = None
        for l in range(1, (i - 1) // 2 + 1):
            moved = gen[l - 1]
            gen[l - 1] = gen[i - l - 1]
            gen[i - l - 1] = moved
            if moved <= g:
                x = x - 1
            if gen[l - 1] > g:
                y = l
        if gen[x - 1] <= g:
            x = y
        gen[i - 1] = gen[x - 1]
        gen[x - 1] = g
    for j in range(ndim // 2):
        gen[j], gen[ndim - 1 - j] = gen[ndim - 1 - j], gen[j]
    return total


def basrul(ndim, lower, upper, width, f, weights, rulelen, generators, center, point):
    """generators: flat list, class i slice changed during the call and restored.
    Returns (regerror, regvalue); center and point are scratch lists of ndim."""
    v = 1.0
    for i in range(ndim):
        v = (v + v) * width[i]
        center[i] = lower[i] + width[i]
    regerror = 0.0
    regvalue = 0.0
    while True:
        s = []
        for i in range(rulelen):
            gen = generators[i * ndim:(i + 1) * ndim]
            s.append(fulsum(ndim, center, width, point, gen, f))
            generators[i * ndim:(i + 1) * ndim] = gen
        r = []
        for k in range(4):
            acc = 0.0
            for i in range(rulelen):
                acc = acc + weights[k * rulelen + i] * s[i]
            r.append(acc)
        e = math.sqrt(r[1] * r[1] + r[2] * r[2])
        c = math.sqrt(r[3] * r[3] + r[2] * r[2])
        if c > 4.0 * e:
            e = 0.5 * e
        if 2.0 * e > c:
            e = fmax_nan(e, c)
        regerror = regerror + v * e
        regvalue = regvalue + v * r[0]
        done = True
        for i in range(ndim):
            center[i] = center[i] + 2.0 * width[i]
            if center[i] < upper[i]:
                done = False
                break
            center[i] = lower[i] + width[i]
        if done:
            return regerror, regvalue


def fortran_mod(a, b):
    return int(math.fmod(a, b))


def differ(ndim, lower, upper, width, point, differences, f, divaxis):
    """Returns (divaxis, difcalls); point and differences are scratch lists of ndim."""
    difcalls = 0
    divaxis = fortran_mod(divaxis, ndim) + 1
    if ndim < 2:
        return divaxis, difcalls
    for i in range(ndim):
        differences[i] = 0.0
        point[i] = lower[i] + width[i]
    while True:
        f0 = f(ndim, point)
        for i in range(ndim):
            h = width[i] / 5.0
            point[i] = point[i] - 4.0 * h
            f1 = f(ndim, point)
            point[i] = point[i] + 2.0 * h
            f2 = f(ndim, point)
            point[i] = point[i] + 4.0 * h
            f3 = f(ndim, point)
            point[i] = point[i] + 2.0 * h
            f4 = f(ndim, point)
            point[i] = point[i] - 4.0 * h
            d = f4 + (((f1 + 6.0 * f0) - 4.0 * f2) - 4.0 * f3)
            if f0 + d * 0.125 != f0:
                differences[i] = differences[i] + abs(d) * width[i]
        difcalls = difcalls + 4 * ndim + 1
        done = True
        for i in range(ndim):
            point[i] = point[i] + 2.0 * width[i]
            if point[i] < upper[i]:
                done = False
                break
            point[i] = lower[i] + width[i]
        if done:
            break
    for i in range(1, ndim + 1):
        if differences[i - 1] > differences[divaxis - 1]:
            divaxis = i
    return divaxis, difcalls


# ---- adaptive engine on a flat work array ---------------------------------------------

def trestr(pointer, nregions, work, heap0, err0):
    """heap0, err0: 0-based offsets of the heap and regerrors slices in work."""
    def err_at(pos):  # pos 1-based heap position
        return work[err0 + int(work[heap0 + pos - 1]) - 1]

    e = work[err0 + pointer - 1]
    if float(pointer) == work[heap0]:
        hole = 1
        while 2 * hole <= nregions:
            child = 2 * hole
            if child + 1 <= nregions and err_at(child + 1) > err_at(child):
                child = child + 1
            if err_at(child) > e:
                work[heap0 + hole - 1] = work[heap0 + child - 1]
                hole = child
            else:
                break
        work[heap0 + hole - 1] = float(pointer)
    else:
        hole = nregions
        while hole // 2 >= 1 and e > err_at(hole // 2):
            work[heap0 + hole - 1] = work[heap0 + hole // 2 - 1]
            hole = hole // 2
        work[heap0 + hole - 1] = float(pointer)


class Layout:
    def __init__(self, ndim, worklen):
        self.n = n = ndim
        self.r, self.rulecalls = rule_size(ndim)
        r = self.r
        self.M = M = (worklen - r * (n + 4) - 7 * n) // (3 * n + 3)
        self.err = 0
        self.val = M
        self.heap = 2 * M
        self.low = 3 * M
        self.upp = 3 * M + n * M
        self.mesh = 3 * M + 2 * n * M
        self.w = 3 * M + 3 * n * M
        self.g = self.w + 4 * r
        self.lower = self.w + r * (n + 4)
        self.upper = self.lower + n
        self.width = self.upper + n
        self.wmesh = self.width + n
        self.scratch = self.wmesh + n
        self.worklen = worklen

    def store_length(self):
        return 3 * self.M + 3 * self.n * self.M


def adapt(ndim, mincalls, maxcalls, f, abstol, reltol, worklen, work, trace=None):
    """Returns (mincalls, errest, value, status); errest/value None when not written.
    trace, a list, receives (errest, value) of every pass."""
    rulelen, rulecalls = rule_size(ndim)
    if (worklen < rulelen * (ndim + 4) + 10 * ndim + 3 or maxcalls < rulecalls
            or maxcalls < mincalls):
        return rulecalls, None, None, 2
    L = Layout(ndim, worklen)
    nregions = int(work[worklen - 1]) if mincalls < 0 else 0
    res = adbase(L, mincalls, maxcalls, f, abstol, reltol, nregions, work, trace)
    mincalls, errest, value, status, nregions = res
    work[worklen - 1] = float(nregions)
    return mincalls, errest, value, status


def adbase(L, mincalls, maxcalls, f, abstol, reltol, nregions, work, trace=None):
    n, r, M, rulecalls = L.n, L.r, L.M, L.rulecalls
    weights, generators = bsinit(n, r)
    work[L.w:L.w + 4 * r] = weights
    work[L.g:L.g + n * r] = generators

    def region_slice(base, k):
        return base + (k - 1) * n

    def apply_rule(lower, upper, width):
        gens = work[L.g:L.g + n * r]
        center = work[L.scratch:L.scratch + n]
        point = work[L.scratch + n:L.scratch + 2 * n]
        e, v = basrul(n, lower, upper, width, f, work[L.w:L.w + 4 * r], r, gens, center,
                      point)
        work[L.g:L.g + n * r] = gens
        work[L.scratch:L.scratch + n] = center
        work[L.scratch + n:L.scratch + 2 * n] = point
        return e, v

    def run_differ(lower, upper, width, divaxis):
        point = work[L.scratch:L.scratch + n]
        diffs = work[L.scratch + n:L.scratch + 2 * n]
        d, calls = differ(n, lower, upper, width, point, diffs, f, divaxis)
        work[L.scratch:L.scratch + n] = point
        work[L.scratch + n:L.scratch + 2 * n] = diffs
        return d, calls

    lower = [0.0] * n
    upper = [0.0] * n
    width = [0.0] * n
    mesh = [0.0] * n
    divaxis = 0  # a continuation starts its rotation at axis 1 as well
    funcalls = 0
    if mincalls >= 0:
        nregions = 0
        for i in range(n):
            lower[i], upper[i], mesh[i], width[i] = 0.0, 1.0, 1.0, 0.5
        regcalls = rulecalls
        newregions = 1
        while True:
            divaxis, calls = run_differ(lower, upper, width, divaxis)
            funcalls += calls
            m = mesh[divaxis - 1]
            q = float(regcalls) * (m + 1.0) / m
            if funcalls + q <= mincalls:
                regcalls = int(q)
                newregions = int(float(newregions) * (m + 1.0) / m)
                mesh[divaxis - 1] = m + 1.0
                width[divaxis - 1] = 1.0 / (2.0 * (m + 1.0))
            else:
                break
        if newregions <= M:
            for i in range(n):
                mesh[i] = 1.0
                upper[i] = lower[i] + 2.0 * width[i]
        while True:
            nregions += 1
            e, v = apply_rule(lower, upper, width)
            work[L.err + nregions - 1] = e
            work[L.val + nregions - 1] = v
            trestr(nregions, nregions, work, L.heap, L.err)
            for i in range(n):
                work[region_slice(L.low, nregions) + i] = lower[i]
                work[region_slice(L.upp, nregions) + i] = upper[i]
                work[region_slice(L.mesh, nregions) + i] = mesh[i]
            more = False
            for i in range(n):
                lower[i] = upper[i]
                upper[i] = upper[i] + 2.0 * width[i]
                if lower[i] + width[i] < 1.0:
                    more = True
                    break
                lower[i] = 0.0
                upper[i] = 2.0 * width[i]
            if not more:
                break
        funcalls += regcalls
    while True:
        value = 0.0
        errest = 0.0
        for k in range(nregions):
            value = value + work[L.val + k]
        for k in range(nregions):
            errest = errest + work[L.err + k]
        if trace is not None:
            trace.append((errest, value))
        # A NaN error estimate never meets the target.
        if (not (errest > fmax_nan(abstol, reltol * abs(value))) and errest == errest
                and funcalls >= mincalls):
            return funcalls, errest, value, 0, nregions
        t = int(work[L.heap])
        regcalls = rulecalls
        for i in range(n):
            mesh[i] = work[region_slice(L.mesh, t) + i]
            lower[i] = work[region_slice(L.low, t) + i]
            upper[i] = work[region_slice(L.upp, t) + i]
            width[i] = (upper[i] - lower[i]) / (mesh[i] + mesh[i])
            regcalls = int(float(regcalls) * mesh[i])
        divaxis, calls = run_differ(lower, upper, width, divaxis)
        funcalls += calls
        d = divaxis - 1
        m = mesh[d]
        regcalls = int(float(regcalls) * (m + 1.0) / m)
        if funcalls + regcalls > maxcalls:
            return funcalls, errest, value, 1, nregions
        funcalls += regcalls
        if nregions < M:
            assert m == 1.0, "a kept initial mesh is split: outside the literal algorithm"
            width[d] = width[d] * 0.5
            k = nregions + 1
            for i in range(n):
                work[region_slice(L.low, k) + i] = lower[i]
                work[region_slice(L.upp, k) + i] = upper[i]
                work[region_slice(L.mesh, k) + i] = mesh[i]
            mid = lower[d] + 2.0 * width[d]
            work[region_slice(L.upp, t) + d] = mid
            work[region_slice(L.low, k) + d] = mid
            newregions = 1
        else:
            width[d] = mesh[d] * width[d] / (mesh[d] + 1.0)
            work[region_slice(L.mesh, t) + d] = mesh[d] + 1.0
            newregions = 0

        def rule_on(k):
            lo = work[region_slice(L.low, k):region_slice(L.low, k) + n]
            up = work[region_slice(L.upp, k):region_slice(L.upp, k) + n]
            e, v = apply_rule(lo, up, width)
            work[L.err + k - 1] = e
            work[L.val + k - 1] = v

        rule_on(t)
        trestr(t, nregions, work, L.heap, L.err)
        for k in range(nregions + 1, nregions + newregions + 1):
            rule_on(k)
            trestr(k, k, work, L.heap, L.err)
        nregions += newregions


# ---- integrands shared with the C++ test -----------------------------------------------

OSC_A = [1.25, -0.75, 0.5, 1.5]
OSC_B = [2.5, 1.75, 3.0, 0.625]
PEAK_C = [0.625, 1.125, 0.875, 1.375]
GAUSS_G = [40.0, 25.0, 60.0, 30.0]
GAUSS_U = [0.3, 0.7, 0.45, 0.6]


class Counted:
    def __init__(self, fn):
        self.fn = fn
        self.calls = 0

    def __call__(self, ndim, x):
        self.calls += 1
        return self.fn(ndim, x)


def oscillating(ndim, x):
    """exp(sum a_i x_i / 2) * prod cos(b_i x_i), coefficients repeating every 4 axes"""
    s = 0.0
    p = 1.0
    for i in range(ndim):
        s = s + OSC_A[i % 4] * x[i]
        p = p * math.cos(OSC_B[i % 4] * x[i])
    return math.exp(s * 0.5) * p


def corner_peak(ndim, x):
    """1 / (1 + sum c_i x_i)^(ndim + 1), the power by repeated multiplication"""
    s = 1.0
    for i in range(ndim):
        s = s + PEAK_C[i % 4] * x[i]
    r = 1.0
    for _ in range(ndim + 1):
        r = r * s
    return 1.0 / r


def gaussian_peak(ndim, x):
    """exp(-sum g_i (x_i - u_i)^2)"""
    s = 0.0
    for i in range(ndim):
        d = x[i] - GAUSS_U[i % 4]
        s = s + GAUSS_G[i % 4] * (d * d)
    return math.exp(-s)


def nan_corner(ndim, x):
    """NaN where x1 > 0.5 and x2 > 0.5, else x1 + x2"""
    if x[0] > 0.5 and x[1] > 0.5:
        return math.nan
    return x[0] + x[1]


INTEGRANDS = {1: oscillating, 2: corner_peak, 3: gaussian_peak, 4: nan_corner}

# ---- table ----------------------------------------------------------------------------
# Every row is case, field, index, value. Fields 1-19 are inputs of the case, 20-29 input
# arrays, 40 and above outputs; see FIELD below.
FIELD = dict(op=1, ndim=2, integrand=3, mincalls=4, maxcalls=5, abstol=6, reltol=7,
             worklen=8, divaxis=9, chain=10,
             lower=20, upper=21, width=22, generator=23, center=24,
             weights=40, generators=41, result=42, regerror=43, divaxis_out=44, difcalls=45,
             calls=46, generator_out=47, mincalls_out=48, status=49, value=50, errest=51,
             store=52, nregions=53)
OP = dict(bsinit=1, fulsum=2, basrul=3, differ=4, adapt=5)


def main():
    rows = []
    case = [0]

    def new_case():
        case[0] += 1
        return case[0]

    def put(c, field, value, index=0):
        if isinstance(value, (list, tuple)):
            for i, v in enumerate(value):
                rows.append((c, FIELD[field], i, float(v)))
        else:
            rows.append((c, FIELD[field], index, float(value)))

    for ndim in range(1, 21):
        r, _ = rule_size(ndim)
        w, g = bsinit(ndim, r)
        c = new_case()
        put(c, "op", OP["bsinit"])
        put(c, "ndim", ndim)
        put(c, "weights", w)
        put(c, "generators", g)

    # fulsum: every class of the rule on a box, for several dimensions and integrands.
    for ndim, fid in ((1, 1), (2, 2), (3, 3), (4, 1), (5, 2), (12, 1)):
        r, _ = rule_size(ndim)
        _, gens = bsinit(ndim, r)
        center = [0.5 - 0.0625 * (i % 3) for i in range(ndim)]
        width = [0.25 + 0.03125 * (i % 4) for i in range(ndim)]
        for cls in range(r):
            gen = gens[cls * ndim:(cls + 1) * ndim]
            f = Counted(INTEGRANDS[fid])
            c = new_case()
            put(c, "op", OP["fulsum"])
            put(c, "ndim", ndim)
            put(c, "integrand", fid)
            put(c, "center", center)
            put(c, "width", width)
            put(c, "generator", gen)
            point = [0.0] * ndim
            total = fulsum(ndim, center, width, point, gen, f)
            put(c, "result", total)
            put(c, "calls", f.calls)
            put(c, "generator_out", gen)

    # basrul and differ on boxes of one piece and of several pieces.
    boxes = [
        (1, 3, [0.25], [0.75], [0.25]),
        (1, 1, [0.0], [1.0], [0.125]),
        (2, 1, [0.0, 0.0], [1.0, 1.0], [0.5, 0.5]),
        (2, 3, [0.25, 0.5], [0.5, 1.0], [0.0625, 0.125]),
        (3, 2, [0.0, 0.0, 0.0], [1.0, 0.5, 1.0], [0.25, 0.25, 0.5 / 3.0]),
        (3, 3, [0.125, 0.5, 0.25], [0.5, 0.875, 0.75], [0.1875, 0.1875, 0.25]),
        (4, 1, [0.0, 0.25, 0.0, 0.5], [1.0, 0.75, 0.5, 1.0], [0.25, 0.25, 0.25, 0.25]),
        (4, 3, [0.0] * 4, [1.0] * 4, [0.5] * 4),
        (12, 1, [0.0] * 12, [1.0] * 12, [0.5] * 12),
    ]
    for ndim, fid, lo, up, wd in boxes:
        r, _ = rule_size(ndim)
        weights, gens = bsinit(ndim, r)
        f = Counted(INTEGRANDS[fid])
        c = new_case()
        put(c, "op", OP["basrul"])
        put(c, "ndim", ndim)
        put(c, "integrand", fid)
        put(c, "lower", lo)
        put(c, "upper", up)
        put(c, "width", wd)
        e, v = basrul(ndim, lo, up, wd, f, weights, r, gens, [0.0] * ndim, [0.0] * ndim)
        put(c, "regerror", e)
        put(c, "result", v)
        put(c, "calls", f.calls)
        for divaxis in (0, ndim - 1, ndim):
            f = Counted(INTEGRANDS[fid])
            c = new_case()
            put(c, "op", OP["differ"])
            put(c, "ndim", ndim)
            put(c, "integrand", fid)
            put(c, "lower", lo)
            put(c, "upper", up)
            put(c, "width", wd)
            put(c, "divaxis", divaxis)
            d, calls = differ(ndim, lo, up, wd, [0.0] * ndim, [0.0] * ndim, f, divaxis)
            put(c, "divaxis_out", d)
            put(c, "difcalls", calls)
            put(c, "calls", f.calls)

    # Whole runs; a chain shares one work array, continuations follow their fresh call.
    runs = [
        # chain, ndim, integrand, mincalls, maxcalls, abstol, reltol, worklen
        (1, 1, 3, 0, 200, 1e-9, 0.0, 8000),
        (1, 1, 3, -1, 300, 1e-12, 0.0, 8000),
        (2, 2, 1, 0, 2000, 1e-9, 1e-7, 8000),
        (3, 2, 3, 0, 700, 1e-7, 0.0, 104),  # six regions: the store fills, then refines
        (3, 2, 3, -1, 400, 1e-7, 0.0, 104),
        (3, 2, 3, -1, 30, 1e-7, 0.0, 104),  # no affordable step: status 1 at once
        (3, 2, 3, -1, 900, 1e-4, 0.0, 104),
        (4, 3, 2, 300, 3000, 1e-6, 0.0, 8000),  # initial mesh split into regions
        (4, 3, 2, -1, 1500, 1e-9, 0.0, 8000),
        (5, 3, 3, 400, 2000, 0.0, 0.0, 75),  # one region: the initial mesh stays in it
        (5, 3, 3, -1, 1200, 0.0, 0.0, 75),
        (6, 4, 1, 0, 3000, 1e-5, 0.0, 300),
        (6, 4, 1, -1, 5000, 1e-7, 0.0, 300),
        (7, 4, 3, 0, 4000, 0.0, 1e-3, 8000),
        (8, 2, 2, 1, 0, 1e-6, 0.0, 8000),  # refused: budget below one rule application
        (8, 2, 2, 0, 100, 1e-6, 0.0, 58),  # refused: work array too short
        (9, 1, 1, 0, 9, 1.0, 0.0, 38),  # one rule application meets a loose tolerance
        (10, 2, 3, 0, 3000, 0.0, 0.0, 59),  # one region refined in place to fine meshes
        (10, 2, 3, -1, 2500, 0.0, 0.0, 59),
    ]
    # Tolerances exactly at the totals of a pass, and one unit in the last place below: the
    # run must stop at the first pass whose total error is not above the target, whatever
    # the engine does to avoid adding up every region every pass.
    for chain, ndim, fid, passes in ((11, 2, 1, (40, 300)), (12, 3, 3, (25, 150))):
        trace = []
        adapt(ndim, 0, 60000, Counted(INTEGRANDS[fid]), 0.0, 0.0, 8000, [0.0] * 8000, trace)
        for p in passes:
            errest, value = trace[p]
            for abstol in (errest, math.nextafter(errest, 0.0)):
                runs.append((chain, ndim, fid, 0, 60000, abstol, 0.0, 8000))
            # The smallest reltol whose target reltol*|value| reaches errest.
            reltol = errest / abs(value)
            while reltol * abs(value) < errest:
                reltol = math.nextafter(reltol, math.inf)
            while math.nextafter(reltol, 0.0) * abs(value) >= errest:
                reltol = math.nextafter(reltol, 0.0)
            for r in (reltol, math.nextafter(reltol, 0.0)):
                runs.append((chain, ndim, fid, 0, 60000, 0.0, r, 8000))
    # NaN on a quarter of the cube: the error estimate stays NaN, the budget ends the run.
    runs.append((13, 2, 4, 0, 3000, 1e-3, 0.0, 8000))

    works = {}
    for chain, ndim, fid, mincalls, maxcalls, abstol, reltol, worklen in runs:
        work = works.setdefault(chain, [0.0] * worklen)
        f = Counted(INTEGRANDS[fid])
        c = new_case()
        for name, v in (("op", OP["adapt"]), ("chain", chain), ("ndim", ndim),
                        ("integrand", fid), ("mincalls", mincalls), ("maxcalls", maxcalls),
                        ("abstol", abstol), ("reltol", reltol), ("worklen", worklen)):
            put(c, name, v)
        before = list(work)
        m_out, errest, value, status = adapt(ndim, mincalls, maxcalls, f, abstol, reltol,
                                             worklen, work)
        put(c, "mincalls_out", m_out)
        put(c, "status", status)
        put(c, "calls", f.calls)
        if status == 2:
            assert work == before
            continue
        put(c, "value", value)
        put(c, "errest", errest)
        L = Layout(ndim, worklen)
        nreg = int(work[worklen - 1])
        put(c, "nregions", nreg)
        if chain in (11, 12):
            continue  # the stopping pass is the point of these; their stores are large
        # Every entry of the store that belongs to a held region, and the rule tables.
        for base, per in ((L.err, 1), (L.val, 1), (L.heap, 1), (L.low, ndim), (L.upp, ndim),
                          (L.mesh, ndim)):
            for pos in range(base, base + per * nreg):
                rows.append((c, FIELD["store"], pos, work[pos]))
        for pos in range(L.w, L.w + L.r * (ndim + 4)):
            rows.append((c, FIELD["store"], pos, work[pos]))
        print("adapt chain %d ndim %d: status %d, %d calls, %d regions, value %r, errest %r"
              % (chain, ndim, status, m_out, nreg, value, errest))

    with open(os.path.join(HERE, "bits_cubature.csv"), "w") as out:
        out.write("# Exact results of the cubature routines from bits_cubature.py: each row is\n")
        out.write("# case, field, index, value. Fields: " + ", ".join(
            "%d %s" % (v, k) for k, v in FIELD.items()) + ".\n")
        out.write("# Operations: " + ", ".join("%d %s" % (v, k) for k, v in OP.items())
                  + ". Integrands: 1 oscillating, 2 corner peak, 3 gaussian peak, 4 NaN corner.\n")
        out.write("# Store positions are 0-based in the work array; reals as hexadecimal floats.\n")
        out.write("case,field,index,value\n")
        for c, field, index, value in rows:
            out.write("%d,%d,%d,%s\n" % (c, field, index, float(value).hex()))
    print(case[0], "cases,", len(rows), "rows")


if __name__ == "__main__":
    main()
