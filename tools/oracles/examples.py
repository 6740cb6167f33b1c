#!/usr/bin/python3
"""Reference numbers of every console program on the example data sets of examples/.

The numbers come from the definitions of the tests, computed here without the programs' lattices,
engines or enumerations:
  - step A and the max acc. t2 tests: a dynamic program over the grid of states (cumulative count,
    position-weighted sum) in numpy, forward and backward; conditional means and variances of the
    second cumulative sums; the p-values as the probability that some position reaches the
    observed maximum (ties reach it); the confidence set keeps the paths whose S[P] is the observed
    one and leaves position P free; the raw moments of (chi+)^2 carried per state give step A's
    constants, and mpmath step B's p(d1) and p(d2);
  - max acc. t1 tests: a dynamic program over the cumulative count in rational arithmetic, the
    statistics at 50 digits; the critical point is the attainable value of the statistic at which
    the exact size drops below alpha, found by bisection over the sorted attainable values;
  - exact sigmoid test: every count vector with the observed sums is enumerated (depth-first over
    the rows, pruned by the least and largest sums that the remaining rows can add), each with its exact
    weight prod C(n, y); the p-values are sums over the vectors in rational arithmetic;
  - unweighted-means two-way ANOVA: rovanne_anova.analyse (least squares, numpy and scipy).

It writes tests/e2e/examples/expected.inc: per run of a program on an example, the scripted
answers and the numbers to find in its console output or results file. Not run in CI:

    /usr/bin/python3 tools/oracles/examples.py
"""
import math
import os
import sys
from fractions import Fraction
from math import comb

import mpmath
import numpy as np
from scipy import stats

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from maxacct2 import ge  # noqa: E402

mpmath.mp.dps = 50
ROOT = os.path.join(HERE, "..", "..")
EXAMPLES = os.path.join(ROOT, "examples")
OUT = os.path.join(ROOT, "tests", "e2e", "examples", "expected.inc")


def read_tokens(name):
    return [t for t in open(os.path.join(EXAMPLES, name)).read().split()]


def rows(name, width):
    v = [int(t) for t in read_tokens(name)]
    return [v[i:i + width] for i in range(0, len(v), width)]


def mp(q):
    return mpmath.mpf(q.numerator) / q.denominator if isinstance(q, Fraction) else mpmath.mpf(q)


# ------------------------------------------- step A and max acc. t2 (lattice of (Y, W) in numpy)

class Lattice:
    """The conditional distribution of the counts given the total T and the position-weighted sum W,
    on the grid of states (Y_k, W_k) after k rows. A row adds v with the probability of a proper
    model of the same conditional distribution: binomial(n_k, T/N) (binomial counts) or
    binomial(T - Y_(k-1), 1/(K - k + 1)) (Poisson counts: the multinomial with equal cells), so that
    the weights stay within double range; conditioning on the end state (T, W) removes the model.
    A statistic reaches the observed maximum when it is not below it by more than 1e-9 (relative),
    and no state of positive probability may lie between 1e-9 and 1e-6 below it, so that rounding
    cannot decide a comparison."""

    def __init__(self, x, y, n, binomial):
        self.K = K = len(x)
        self.x, self.y, self.n, self.binomial = x, y, n, binomial
        self.xs = list(x) + [x[-1] + 1]
        self.T = T = sum(y)
        self.Wf = sum(a * b for a, b in zip(x, y))
        assert x[0] >= 0
        N = sum(n) if binomial else 0
        self.steps = []
        Yg = np.arange(T + 1)
        for k in range(K):
            top = n[k] if binomial else T
            ws = []
            for v in range(top + 1):
                if binomial:
                    w = np.full(T + 1, stats.binom.pmf(v, n[k], T / N))
                else:
                    w = stats.binom.pmf(v, T - Yg, 1.0 / (K - k)) if k < K - 1 else (T - Yg == v).astype(float)
                    w = np.where(T - Yg >= v, w, 0.0)
                ws.append(w)
            self.steps.append(ws)
        A = [self.start()]
        for k in range(K):
            A.append(self.forward(k, A[-1]))
        B = [None] * (K + 1)
        B[K] = np.zeros_like(A[0])
        B[K][T, self.Wf] = 1.0
        for k in range(K - 1, -1, -1):
            B[k] = self.backward(k, B[k + 1])
        self.Z = A[K][T, self.Wf]
        self.prob = {t: A[t] * B[t] / self.Z for t in range(1, K - 1)}
        Yc, Wc = np.meshgrid(np.arange(T + 1), np.arange(self.Wf + 1), indexing="ij")
        self.Sgrid = {t: self.xs[t] * Yc - Wc for t in range(1, K)}
        self.E, self.V = {}, {}
        for t in range(1, K - 1):
            p = self.prob[t]
            self.E[t] = float(np.sum(p * self.Sgrid[t]))
            self.V[t] = float(np.sum(p * (self.Sgrid[t] - self.E[t]) ** 2))
            assert self.V[t] > 0
        self.obs = {}
        Yk = Wk = 0
        for k in range(K):
            Yk += y[k]
            Wk += x[k] * y[k]
            self.obs[k + 1] = self.xs[k + 1] * Yk - Wk
        self.maxima = {}
        for form in ("concave", "convex", "two-tailed"):
            vals = [self.stat(form, t, self.obs[t]) for t in range(1, K - 1)]
            m = max(vals)
            self.maxima[form] = (vals.index(m) + 1, m)
        self.masks = {}

    def start(self):
        a = np.zeros((self.T + 1, self.Wf + 1))
        a[0, 0] = 1.0
        return a

    def forward(self, k, a):
        out = np.zeros_like(a)
        xk = self.x[k]
        for v, w in enumerate(self.steps[k]):
            if v > self.T or xk * v > self.Wf:
                break
            out[v:, xk * v:] += a[:self.T + 1 - v, :self.Wf + 1 - xk * v] * w[:self.T + 1 - v, None]
        return out

    def backward(self, k, b):
        out = np.zeros_like(b)
        xk = self.x[k]
        for v, w in enumerate(self.steps[k]):
            if v > self.T or xk * v > self.Wf:
                break
            out[:self.T + 1 - v, :self.Wf + 1 - xk * v] += w[:self.T + 1 - v, None] * b[v:, xk * v:]
        return out

    def stat(self, form, t, s):
        z = (s - self.E[t]) / math.sqrt(self.V[t])
        return z if form == "convex" else (-z if form == "concave" else abs(z))

    def free(self, form, t):
        """The states after t rows whose statistic stays below the observed maximum."""
        key = (form, t)
        if key not in self.masks:
            m = self.maxima[form][1]
            st = self.stat(form, t, self.Sgrid[t])
            tol = 1e-9 * max(1.0, abs(m))
            near = (st < m - tol) & (st > m - 1e-6 * max(1.0, abs(m))) & (self.prob[t] > 0)
            assert not near.any(), (form, t)
            self.masks[key] = st < m - tol
        return self.masks[key]

    def p_value(self, form, pin=0):
        """1 - P(no free position reaches the maximum | S[pin] observed), pin = 0: no pin."""
        g, tot = self.start(), self.start()
        for k in range(self.K):
            g, tot = self.forward(k, g), self.forward(k, tot)
            t = k + 1
            if t == pin:
                keep = self.Sgrid[t] == self.obs[t]
                g, tot = g * keep, tot * keep
            elif t <= self.K - 2:
                g = g * self.free(form, t)
        return 1 - g[self.T, self.Wf] / tot[self.T, self.Wf]

    def step_a(self):
        """The constants of the scaled chi-squared approximation of (chi+)^2 = sum z_t^2, from its
        first three raw moments (carried per state), and step B's p(d1), p(d2) by mpmath."""
        M = [self.start(), np.zeros_like(self.start()), np.zeros_like(self.start()), np.zeros_like(self.start())]
        for k in range(self.K):
            M = [self.forward(k, m) for m in M]
            t = k + 1
            if t <= self.K - 2:
                q = (self.Sgrid[t] - self.E[t]) ** 2 / self.V[t]
                A, B, C, D = M
                M = [A, B + q * A, C + 2 * q * B + q * q * A, D + 3 * q * C + 3 * q * q * B + q ** 3 * A]
        A, e1, e2, e3 = (m[self.T, self.Wf] for m in M)
        eta1, eta2, eta3 = e1 / A, e2 / A, e3 / A
        assert abs(eta1 - (self.K - 2)) < 1e-9 * self.K
        eta1, eta2, eta3 = mpmath.mpf(self.K - 2), mpmath.mpf(eta2), mpmath.mpf(eta3)
        chi2 = mpmath.mpf(sum((self.obs[t] - self.E[t]) ** 2 / self.V[t] for t in range(1, self.K - 1)))
        kappa2 = eta2 - eta1 ** 2
        kappa3 = eta3 - 3 * eta2 * eta1 + 2 * eta1 ** 3
        d = kappa2 / (2 * eta1)
        df = 2 * eta1 ** 2 / kappa2
        h = eta1 * kappa3 / (2 * kappa2 ** 2) - 1
        delta2 = 2 * df * h / ((df + 2) * 3 * (df + 4))
        cd1, cd2 = chi2 / d, chi2 / (2 * d)
        pd1 = mpmath.gammainc(df / 2, cd1 / 2, mpmath.inf, regularized=True)
        term2 = cd2 ** 2 - (df + 4) * cd2 + (df + 2) * (df + 4) / 4
        term3 = cd2 ** (df / 2) / mpmath.gamma((df + 2) / 2) * mpmath.exp(-cd2)
        return dict(p_max_t=self.p_value("two-tailed"), pos=self.maxima["two-tailed"][0], df=df, d=d,
                    p_d1=pd1, p_d2=delta2 * term2 * term3 + pd1)


# ---------------------------------------------------------------- max acc. t1 (cumulative count)

class T1:
    def __init__(self, y, n):
        self.y, self.n = y, n
        self.binomial = n is not None
        self.K = len(y)
        self.Y = sum(y)
        self.cum = [0]
        for v in y:
            self.cum.append(self.cum[-1] + v)
        self.ncum = [0]
        for v in (n or [1] * self.K):
            self.ncum.append(self.ncum[-1] + v)
        self.N = self.ncum[-1]
        self.stats = {}

    def t(self, k, s):
        """The statistic t_k of a cumulative count s at position k (k = 1..K-1), 50 digits."""
        key = (k, s)
        if key not in self.stats:
            Y, K = mpmath.mpf(self.Y), self.K
            if self.binomial:
                p = Y / self.N
                E = p - mpmath.mpf(s) / self.ncum[k]
                V = (mpmath.mpf(1) / self.ncum[k] - mpmath.mpf(1) / self.N) * p * (1 - p)
            else:
                p = Y / K
                E = p - mpmath.mpf(s) / k
                V = (mpmath.mpf(1) / k - mpmath.mpf(1) / K) * p
            self.stats[key] = E / mpmath.sqrt(V)
        return self.stats[key]

    def observed(self):
        vals = [self.t(k, self.cum[k]) for k in range(1, self.K)]
        m = max(vals)
        return m, vals.index(m) + 1, vals

    def below(self, c, pin=0, kc=0, delta=0, inclusive=False):
        """P(every tested t_k stays below c | total, Y_pin observed), with the tilt exp(-delta Y_kc).
        inclusive: a statistic equal to c counts as below. Integer weights prod C(n_k, y_k)
        (binomial) or the multinomial coefficient prod C(Y - Y_(k-1), y_k) (Poisson); exact for
        delta = 0, 50 digits otherwise."""
        g, tot = {0: 1}, {0: 1}
        for k in range(1, self.K + 1):
            ng, nt = {}, {}
            for r in tot:
                top = min(self.n[k - 1], self.Y - r) if self.binomial else self.Y - r
                for v in range(top + 1):
                    s = r + v
                    if (k == pin and s != self.cum[pin]) or (k == self.K and s != self.Y):
                        continue
                    w = comb(self.n[k - 1], v) if self.binomial else comb(self.Y - r, v)
                    if delta != 0 and k - 1 == kc:
                        w = w * mpmath.exp(-delta * r)
                    nt[s] = nt.get(s, 0) + tot[r] * w
                    if r in g:
                        tested = k < self.K and k != pin
                        if (not tested) or (self.t(k, s) <= c if inclusive else self.t(k, s) < c):
                            ng[s] = ng.get(s, 0) + g[r] * w
            g, tot = ng, nt
        if delta != 0:
            return g.get(self.Y, 0) / tot[self.Y]
        return Fraction(g.get(self.Y, 0), tot[self.Y])

    def critical(self, alpha):
        """The attainable value c0 with P(max t >= c0) > alpha > P(max t > c0), and both sizes."""
        vals = sorted({self.t(k, s) for k in range(1, self.K) for s in range(self.Y + 1)
                       if (not self.binomial) or s <= self.ncum[k]})
        size_ge = lambda c: 1 - mp(self.below(c))                   # P(max t >= c)
        size_gt = lambda c: 1 - mp(self.below(c, inclusive=True))   # P(max t > c)
        lo, hi = 0, len(vals) - 1   # size_ge(vals[lo]) > alpha, size_ge(vals[hi]) < alpha
        assert size_ge(vals[lo]) > alpha and size_gt(vals[hi]) < alpha
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if size_ge(vals[mid]) > alpha:
                lo = mid
            else:
                hi = mid
        c0 = vals[lo]
        assert size_gt(c0) < alpha < size_ge(c0)
        assert vals[lo + 1] - c0 > mpmath.mpf("1e-6")   # no attainable value within the last bracket
        return c0, size_ge(c0), size_gt(c0)


# ---------------------------------------------------------------- exact sigmoid test (enumeration)

def sigmoid(x, y, n):
    R = len(x)
    xs = list(x) + [x[-1] + 1, x[-1] + 2]

    def step(i, st, v):  # state after row i (0-based) from the state after row i-1
        Yr, US, UW = st
        Yr += v
        US2 = US + (xs[i + 1] - xs[i]) * Yr if i <= R - 2 else US
        UW2 = UW + (xs[i + 2] - xs[i]) * US2 if i <= R - 3 else UW
        return (Yr, US2, UW2)

    def sums(vec):
        st, out = (0, 0, 0), []
        for i, v in enumerate(vec):
            st = step(i, st, v)
            out.append(st)
        return out

    end = sums(y)[-1]
    # The end sums are linear in the counts: coefficient of row p in each of them.
    coef = [sums([1 if q == p else 0 for q in range(R)])[-1] for p in range(R)]

    def bounds(i, r, c):
        """Least and largest sum of coef[.][c]·y over rows i.. with sum y = r, 0 <= y <= n."""
        rows_left = sorted(range(i, R), key=lambda p: coef[p][c])
        out = []
        for order in (rows_left, rows_left[::-1]):
            left, tot = r, 0
            for p in order:
                take = min(left, n[p])
                tot += take * coef[p][c]
                left -= take
            if left:
                return None
            out.append(tot)
        return out

    sols = []

    def dfs(i, part, vec):
        if i == R:
            if part == list(end):
                sols.append(list(vec))
            return
        for v in range(n[i] + 1):
            p2 = [part[c] + v * coef[i][c] for c in range(3)]
            r = end[0] - p2[0]
            if r < 0:
                break
            ok = True
            for c in (1, 2):
                b = bounds(i + 1, r, c)
                if b is None or not b[0] <= end[c] - p2[c] <= b[1]:
                    ok = False
                    break
            if ok:
                vec.append(v)
                dfs(i + 1, p2, vec)
                vec.pop()

    dfs(0, [0, 0, 0], [])
    assert all(sums(v)[-1] == end for v in sols)
    w = [math.prod(comb(n[i], v[i]) for i in range(R)) for v in sols]
    Wt = sum(w)
    UW = [[s[2] for s in sums(v)] for v in sols]
    rows_tested = range(R - 3)
    E = [Fraction(sum(wi * u[i] for wi, u in zip(w, UW)), Wt) for i in rows_tested]
    V = [Fraction(sum(wi * u[i] ** 2 for wi, u in zip(w, UW)), Wt) - E[i] ** 2 for i in rows_tested]
    assert all(v > 0 for v in V)
    obs = [s[2] for s in sums(y)]

    def stats(u):
        z1 = [(E[i] - u[i], V[i]) for i in rows_tested]
        z2 = [(u[i] - E[i], V[i]) for i in rows_tested]
        z3 = [(abs(E[i] - u[i]), V[i]) for i in rows_tested]
        chi = sum((E[i] - u[i]) ** 2 / V[i] for i in rows_tested)
        return z1, z2, z3, chi

    def top(z):
        best = z[0]
        for a in z[1:]:
            if not ge(best[0], best[1], a[0], a[1]):
                best = a
        return best

    o = stats(obs)
    omax = [top(o[0]), top(o[1]), top(o[2])]
    A = [0, 0, 0, 0]
    for wi, u in zip(w, UW):
        s = stats(u)
        for j in range(3):
            m = top(s[j])
            if not ge(m[0], m[1], omax[j][0], omax[j][1]):
                A[j] += wi
        if s[3] < o[3]:
            A[3] += wi
    return len(sols), [1 - Fraction(a, Wt) for a in A]


# ---------------------------------------------------------------- the runs and their checks

class Run:
    def __init__(self, program, args, answers):
        self.program, self.args, self.answers = program, args, answers
        self.checks = []

    def check(self, source, prefix, value, decimals, field=0):
        """A number printed with `decimals` decimals after `prefix` at the start of a line of the
        console output (source "") or of the results file named by the data name and `source`."""
        self.checks.append((source, prefix, field, float(value), 1.5 * 10.0 ** -decimals if decimals else 0.5))
        return self


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def main():
    cases = []   # (name, data file, [Run])

    beetle = rows("beetle.txt", 3)
    bx, by, bn = [r[0] for r in beetle], [r[1] for r in beetle], [r[2] for r in beetle]
    coal = rows("coal.txt", 2)
    cx, cy = [r[0] for r in coal], [r[1] for r in coal]
    assert [r[1:] for r in beetle] == rows("beetle_t1.txt", 2)
    assert [r[0] for r in rows("coal_t1.txt", 1)] == cy

    # Step A and step B.
    for data, x, y, n, binomial, programs in (("beetle.txt", bx, by, bn, True, ("gorvath", "gorvath64")),
                                               ("coal.txt", cx, cy, [0] * len(cx), False, ("lumbrel", "kelvry"))):
        r = Lattice(x, y, n, binomial).step_a()
        for prog in programs:
            # lumbrel asks for Enter before it computes a total above 170.
            answers = "\n\n" if prog == "lumbrel" and sum(y) > 170 else "\n"
            a = Run(prog, [data], answers)
            a.check("", "p(max-t)   : ", r["p_max_t"], 6).check("", "df         : ", r["df"], 6)
            a.check("", "d          : ", r["d"], 6).check("", "max at K = ", r["pos"], 0)
            b = Run("dunmere", [data], "\n")
            b.check("", "p(max-t)   : ", r["p_max_t"], 6).check("", "p(d1)      : ", r["p_d1"], 6)
            b.check("", "p(d2)      : ", r["p_d2"], 6)
            b.check(".csv", "p(d1) , ", r["p_d1"], 6).check(".csv", "p(d2) , ", r["p_d2"], 6)
            cases.append(("%s_then_dunmere_%s" % (prog, data.split(".")[0]), data, [a, b]))
            print(prog, data, "p(max-t) %.6f df %.6f d %.6f p(d1) %s p(d2) %s" % (
                float(r["p_max_t"]), float(r["df"]), float(r["d"]), mpmath.nstr(r["p_d1"], 8),
                mpmath.nstr(r["p_d2"], 8)))

    # Max acc. t2 p-values and confidence sets.
    for data, x, y, n, binomial, pprog, csprog in (("beetle.txt", bx, by, bn, True, "jovane", "istrel"),
                                                   ("coal.txt", cx, cy, [0] * len(cx), False, "nettary", "fennick")):
        t2 = Lattice(x, y, n, binomial)
        p = {f: t2.p_value(f) for f in ("concave", "convex", "two-tailed")}
        a = Run(pprog, [data], "")
        a.check("", "p(concave):", p["concave"], 6).check("", "p(convex) :", p["convex"], 6)
        a.check("", "p(two-tailed):", p["two-tailed"], 6)
        a.check("_p_value.csv", "p(concave),", p["concave"], 6)
        cases.append(("%s_%s" % (pprog, data.split(".")[0]), data, [a]))
        b = Run(csprog, [data], "")
        b.check("_CS.csv", "p-value,", p["concave"], 6, 0).check("_CS.csv", "p-value,", p["convex"], 6, 1)
        b.check("_CS.csv", "p-value,", p["two-tailed"], 6, 2)
        for P in range(1, t2.K - 1):
            for form, label in (("two-tailed", "two-tailed,,"), ("concave", "concave,,"), ("convex", "convex,,")):
                b.check("_CS.csv", label, t2.p_value(form, P), 6, P - 1)
        cases.append(("%s_%s" % (csprog, data.split(".")[0]), data, [b]))
        print(pprog, data, {f: "%.6f" % float(v) for f, v in p.items()})

    # Max acc. t1: hollin on the beetle counts.
    h = T1(by, bn)
    m, pos, vals = h.observed()
    p = 1 - mp(h.below(m - mpmath.mpf("1e-7")))
    a = Run("hollin", [], "1\nbeetle_t1.txt\n\n")
    a.check("", "p-value: ", p, 6).check("_p_value.csv", "max_t0:,", m - mpmath.mpf("1e-7"), 6)
    for k, v in enumerate(vals, start=1):
        a.check("_p_value.csv", "%6d," % k, v, 8, 6)
    cases.append(("hollin_p_value_beetle", "beetle_t1.txt", [a]))
    b = Run("hollin", [], "2\nbeetle_t1.txt\n\n")
    for K0 in range(1, h.K):
        b.check("_CS.csv", "%8d," % K0, 1 - mp(h.below(m - mpmath.mpf("1e-7"), pin=K0)), 6)
    cases.append(("hollin_confidence_set_beetle", "beetle_t1.txt", [b]))
    print("hollin beetle max %s at %d p %s" % (mpmath.nstr(m, 10), pos, mpmath.nstr(p, 6)))

    # Max acc. t1: the Poisson programs on the coal counts.
    c = T1(cy, None)
    m, pos, vals = c.observed()
    cstar = m - mpmath.mpf("1e-7")
    p = 1 - mp(c.below(cstar))
    cs = [1 - mp(c.below(cstar, pin=K0)) for K0 in range(1, c.K)]
    for prog, suffix_p, suffix_cs in (("caldrix", "_p_value.csv", "_CS.csv"), ("elvaso", ".csv", ".csv")):
        a = Run(prog, [], "1\ncoal_t1.txt\n\n")
        a.check("", "p-value: ", p, 6).check(suffix_p, "p-value:,", p, 6)
        for k, v in enumerate(vals, start=1):
            a.check(suffix_p, "%8d," % k, v, 8 if prog == "caldrix" else 4, 4)
        cases.append(("%s_p_value_coal" % prog, "coal_t1.txt", [a]))
        b = Run(prog, [], "3\ncoal_t1.txt\n\n")
        for K0, v in enumerate(cs, start=1):
            b.check(suffix_cs, "%8d," % K0, v, 6)
        cases.append(("%s_confidence_set_coal" % prog, "coal_t1.txt", [b]))
    alpha = mpmath.mpf("0.05")
    c0, size_ge, size_gt = c.critical(alpha)
    kc = 5
    a = Run("caldrix", [], "2\ncoal_t1.txt\n%d\n0.05\n\n" % kc)
    for d in (-1, 0, 1):
        pw = 1 - c.below(c0, kc=kc, delta=mpmath.mpf(d), inclusive=True) if d else 1 - mp(c.below(c0, inclusive=True))
        a.check("_power.csv", "%8.2f," % d, pw, 6)
    assert abs(mp(1 - c.below(c0, inclusive=True)) - size_gt) < mpmath.mpf("1e-30")
    cases.append(("caldrix_power_coal", "coal_t1.txt", [a]))
    # The point printed: c0 + 1e-7 at the nearest fifth decimal, or rounded up where that value,
    # typed at elvaso's prompt (threshold: the value minus 1e-7), gives a size above alpha.
    units = mpmath.nint((c0 + mpmath.mpf("1e-7")) * 10**5)
    shown = units / mpmath.mpf(10**5)
    if shown < c0 + mpmath.mpf("1e-7") and 1 - mp(c.below(shown - mpmath.mpf("1e-7"))) > alpha:
        shown = (units + 1) / mpmath.mpf(10**5)
    shown_text = "%.5f" % float(shown)
    size_shown = 1 - mp(c.below(shown - mpmath.mpf("1e-7")))
    assert size_shown <= alpha
    a.check("_power.csv", "critical point,", shown, 6)
    b = Run("brevant", [], "coal_t1.txt\n0.05\n\n")
    b.check("", "critical point = ", shown, 6).check("_critical_point.csv", "critical point,", shown, 6)
    b.check("_critical_point.csv", "  30,", size_ge, 6, 3).check("_critical_point.csv", "  30,", size_gt, 6, 4)
    cases.append(("brevant_coal", "coal_t1.txt", [b]))
    # The printed point typed back: elvaso's size row keeps the level.
    e = Run("elvaso", [], "2\ncoal_t1.txt\n%d\n%s\n\n" % (kc, shown_text))
    for d in (-1, 0, 1):
        pw = 1 - c.below(shown - mpmath.mpf("1e-7"), kc=kc, delta=mpmath.mpf(d)) if d else size_shown
        e.check("", "%8.2f  " % d, pw, 6).check(".csv", "%8.2f," % d, pw, 6)
    cases.append(("elvaso_power_coal", "coal_t1.txt", [e]))
    print("coal t1 max %s at %d p %s; critical point %s, size %s / %s" % (
        mpmath.nstr(m, 10), pos, mpmath.nstr(p, 6), mpmath.nstr(c0, 10), mpmath.nstr(size_ge, 6),
        mpmath.nstr(size_gt, 6)))
    print("coal t1 printed critical point %s, size typed back %s" % (shown_text, mpmath.nstr(size_shown, 6)))

    # Exact sigmoid test.
    ns, ps = sigmoid(bx, by, bn)
    a = Run("quorlin", ["beetle.txt"], "\n")
    a.check("", "# of solutions: ", ns, 0)
    for label, v in zip(("p(concave):", "p(convex):", "p(two-tailed):", "p(cummulative chi-2):"), ps):
        a.check("", label, v, 6)
    a.check("_sigmoidal.csv", "# of solutions,,", ns, 0)
    cases.append(("quorlin_beetle", "beetle.txt", [a]))
    print("quorlin beetle", ns, ["%.6f" % float(v) for v in ps])

    # Unweighted-means ANOVA.
    import rovanne_anova
    recs = []
    toks = read_tokens("cars.txt")
    for i in range(0, len(toks), 3):
        recs.append((int(toks[i]), int(toks[i + 1]), float(toks[i + 2])))
    r = rovanne_anova.analyse(recs)
    a = Run("rovanne", [], "cars.txt\n\n")
    a.check("", "m          ", r["m"], 6).check("", "lambda-a   ", r["lambda_a"], 6)
    a.check("", "lambda-b   ", r["lambda_b"], 6).check("", "lambda-ab  ", r["lambda_ab"], 6)
    for key, label in (("model", "model"), ("A", " A "), ("B", " B "), ("AB", "A*B")):
        s = r["src"][key]
        a.check("", label, s["ss"], 2, 0).check("", label, s["f"], 4, 2)
        a.check("", label, s["dfa"], 4, 3).check("", label, s["pa"], 4, 4)
    a.check("", " Se ", r["sse"], 2, 0).check("", " Se ", r["mse"], 2, 1).check("", " Se ", r["dfe"], 0, 2)
    cases.append(("rovanne_cars", "cars.txt", [a]))
    print("rovanne cars m %.6f F_A %.4f p_A %.4f F_B %.4f p_B %.4f F_AB %.4f p_AB %.4f" % (
        r["m"], r["src"]["A"]["f"], r["src"]["A"]["pa"], r["src"]["B"]["f"], r["src"]["B"]["pa"],
        r["src"]["AB"]["f"], r["src"]["AB"]["pa"]))

    out = ["// Written by tools/oracles/examples.py from independent computations: do not edit.",
           "// case, data file, runs {program, arguments, standard input, checks {results-file suffix",
           "// (\"\" = console), line prefix, number after the prefix, expected value, tolerance}}."]
    for name, data, runs in cases:
        rt = []
        for run in runs:
            ch = ",\n      ".join("{%s, %s, %d, %.17g, %.3g}" % (c_string(s), c_string(pf), f, v, tol)
                                 for s, pf, f, v, tol in run.checks)
            rt.append("{%s, {%s}, %s,\n     {%s}}" % (c_string(run.program), ", ".join(c_string(x) for x in run.args),
                                                  c_string(run.answers), ch))
        out.append("{%s, %s,\n  {%s}}," % (c_string(name), c_string(data), ",\n   ".join(rt)))
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
