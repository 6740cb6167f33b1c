#!/usr/bin/python3
"""Independent reference of the cumulative chi-squared test (step A and step B).

For each small data set below the conditional distribution given the total count and the
position-weighted sum is enumerated outright: every count vector with the same sufficient
statistics, weighted by prod 1/y! (Poisson) or prod C(n, y) (binomial). From it come the
conditional means and variances of the second cumulative sums S[1..K-2], the standardized
statistics, p(max-t) (the probability that some |z| reaches the observed maximum), the moments
E[z^p], the cross sums, the cumulants and the constants df, d, delta2, cd1, cd2; step B's p(d1)
and p(d2) come from scipy's chi-squared and gamma functions.

Data whose count vectors are too many to list (the spike data, whose p(max-t) is far below the
rounding of 1 - P(inside)) are computed on the lattice of partial sums instead (class Lattice):
forward and backward masses of the states (Y[k], S[k]) give the marginals of each S[t], the
cross moments come from forward sums that carry the powers of earlier statistics, and p(max-t)
is the mass of the paths that leave the band somewhere, summed directly. The lattice is checked
against the enumeration on every small case before anything is written.

The script writes the data files to tests/e2e/console/data/ and the expected console output,
results file and hand-over line, laid out as the programs' texts say, to
tests/e2e/console/expected/ ("<DATE>" stands for a date). Numbers are compared with a tolerance.
Run: /usr/bin/python3 tools/oracles/cumchi_stepa.py
"""
import math
import os
import sys
import numpy as np
from scipy import special, stats

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DATA = os.path.join(ROOT, "tests", "e2e", "console", "data")
EXPECTED = os.path.join(ROOT, "tests", "e2e", "console", "expected")


def fixed(v, w, d):
    s = "%*.*f" % (w, d, v)
    if float(s) == 0.0 and s.strip().startswith("-"):
        s = "%*.*f" % (w, d, 0.0)
    return s


def real(v):
    if v == 0:
        return " 0.00000000000000E+0000"
    m, e = ("%.14E" % v).split("E")
    e = int(e)
    return ("" if v < 0 else " ") + m + "E" + ("-" if e < 0 else "+") + "%04d" % abs(e)


def integer(v, w):
    return "%*d" % (w, v)


def enumerate_vectors(x, y, n, binomial):
    """Every count vector with the observed total and position-weighted sum, with its weight."""
    K = len(x)
    total = sum(y)
    wsum = sum(a * b for a, b in zip(x, y))
    out = []

    def rec(k, left, wleft, cur):
        if k == K - 1:
            if binomial and left > n[k]:
                return
            if wleft == x[k] * left:
                out.append(cur + [left])
            return
        hi = min(left, n[k]) if binomial else left
        for v in range(hi + 1):
            rest = left - v
            wrest = wleft - x[k] * v
            # the rest must sit at positions x[k+1..K]
            if wrest < x[k + 1] * rest or wrest > x[K - 1] * rest:
                continue
            rec(k + 1, rest, wrest, cur + [v])

    rec(0, total, wsum, [])
    weights = []
    for v in out:
        if binomial:
            lw = sum(math.lgamma(nn + 1) - math.lgamma(a + 1) - math.lgamma(nn - a + 1) for a, nn in zip(v, n))
        else:
            lw = -sum(math.lgamma(a + 1) for a in v)
        weights.append(lw)
    mx = max(weights)
    w = [math.exp(a - mx) for a in weights]
    tot = sum(w)
    return out, [a / tot for a in w]


def second_sums(x, y):
    K = len(x)
    xx = list(x) + [x[-1] + 1]
    S, Y, s = [], 0, 0
    for k in range(K):
        Y += y[k]
        s += (xx[k + 1] - xx[k]) * Y
        S.append(s)
    return S


class Enumerated:
    """The conditional distribution as the list of count vectors and their probabilities."""

    def __init__(self, x, y, n, binomial):
        vecs, self.probs = enumerate_vectors(x, y, n, binomial)
        self.sums = [second_sums(x, v) for v in vecs]
        self.size = len(vecs)

    def mean_var(self, T):
        E = [sum(p * s[t] for p, s in zip(self.probs, self.sums)) for t in range(T)]
        V = [sum(p * (s[t] - E[t]) ** 2 for p, s in zip(self.probs, self.sums)) for t in range(T)]
        return E, V

    def pmax(self, lower, upper, V):
        inside = 0.0
        for p, s in zip(self.probs, self.sums):
            if all(lower[t] < s[t] < upper[t] for t in range(len(V)) if V[t] > 0):
                inside += p
        return 1.0 - inside

    def moments(self, zz, T):
        probs = self.probs
        Z = [[zz(s[t], t) for t in range(T)] for s in self.sums]
        mom = {q: [sum(p * zr[t] ** q for p, zr in zip(probs, Z)) for t in range(T)] for q in (1, 2, 4, 6)}

        def cross(a, b):
            return sum(p * sum(zr[t] ** a * zr[j] ** b for t in range(T) for j in range(t + 1, T)) for p, zr in zip(probs, Z))

        sums = dict(sum22=cross(2, 2), sum24=cross(2, 4), sum42=cross(4, 2))
        sums["sum222"] = sum(p * sum(zr[t] ** 2 * zr[j] ** 2 * zr[l] ** 2 for t in range(T) for j in range(t + 1, T)
                                     for l in range(j + 1, T)) for p, zr in zip(probs, Z))
        # the same cumulants straight from Q = sum z^2, as a check of the sums
        Q = [sum(v * v for v in zr) for zr in Z]
        sums["EQ2"] = sum(p * q * q for p, q in zip(probs, Q))
        sums["EQ3"] = sum(p * q ** 3 for p, q in zip(probs, Q))
        return mom, sums


class Lattice:
    """The conditional distribution on the states (Y[k], S[k]) after each row k, with
    S[k] = S[k-1] + (x[k+1] - x[k]) Y[k] (x[K+1] = x[K] + 1): forward masses F[k] from the start,
    backward masses B[k] to the observed end pair; the marginal of a state is F B / Z."""

    def __init__(self, x, y, n, binomial):
        K = len(x)
        self.K = K
        self.gaps = [x[k + 1] - x[k] for k in range(K - 1)] + [1]
        S = second_sums(x, y)
        self.Ytot, self.Send = sum(y), S[-1]
        # Row weights prod C(n, y) or prod 1/y!, tilted by theta^y at the pooled rate and each row
        # scaled to a largest weight of 1: both factors are the same for every count vector with
        # the observed total, so the conditional distribution stays as it is, and nothing overflows.
        if binomial:
            rate = min(max(self.Ytot / max(sum(n), 1), 1e-3), 1 - 1e-3)
            tilt = math.log(rate / (1 - rate))
        else:
            tilt = math.log(max(self.Ytot, 1) / K)
        self.w = []
        for k in range(K):
            top = min(n[k], self.Ytot) if binomial else self.Ytot
            lw = [v * tilt - math.lgamma(v + 1) - (math.lgamma(n[k] - v + 1) if binomial else 0) for v in range(top + 1)]
            self.w.append(np.exp(np.array(lw) - max(lw)))
        F = [np.zeros((self.Ytot + 1, self.Send + 1))]
        F[0][0, 0] = 1.0
        for k in range(1, K + 1):
            F.append(self.prop(k, F[-1]))
        B = [None] * (K + 1)
        B[K] = np.zeros_like(F[0])
        B[K][self.Ytot, self.Send] = 1.0
        for k in range(K, 0, -1):
            B[k - 1] = self.back(k, B[k])
        self.F, self.B = F, B
        self.Z = F[K][self.Ytot, self.Send]
        assert self.Z > 0
        self.svals = np.arange(self.Send + 1, dtype=float)[None, :]
        self.size = int(sum(np.count_nonzero(F[k] * B[k]) for k in range(1, K + 1)))

    def prop(self, k, A):
        """Mass after row k (1-based) from the mass A after row k-1."""
        w, g = self.w[k - 1], self.gaps[k - 1]
        G = np.zeros_like(A)
        for v in range(len(w)):
            G[v:, :] += w[v] * A[:A.shape[0] - v, :]
        out = np.zeros_like(A)
        for Y in range(A.shape[0]):
            shift = g * Y
            if shift <= self.Send:
                out[Y, shift:] = G[Y, :self.Send + 1 - shift]
        return out

    def back(self, k, Bk):
        """Backward mass before row k from the backward mass Bk after it."""
        w, g = self.w[k - 1], self.gaps[k - 1]
        H = np.zeros_like(Bk)
        for Y in range(Bk.shape[0]):
            shift = g * Y
            if shift <= self.Send:
                H[Y, :self.Send + 1 - shift] = Bk[Y, shift:]
        out = np.zeros_like(Bk)
        for v in range(len(w)):
            out[:Bk.shape[0] - v, :] += w[v] * H[v:, :]
        return out

    def marginal(self, t):  # t = 1..K
        return self.F[t] * self.B[t] / self.Z

    def mean_var(self, T):
        E, V = [], []
        for t in range(1, T + 1):
            P = self.marginal(t)
            e = float((P * self.svals).sum())
            E.append(e)
            V.append(float((P * (self.svals - e) ** 2).sum()))
        return E, V

    def pmax(self, lower, upper, V):
        """The mass of the paths that leave the band at some free position, summed directly."""
        inside_mass, crossed = self.F[0].copy(), np.zeros_like(self.F[0])
        for k in range(1, self.K + 1):
            stepped = self.prop(k, inside_mass)
            crossed = self.prop(k, crossed)
            t = k - 1
            if t < len(V) and V[t] > 0:
                band = (self.svals > lower[t]) & (self.svals < upper[t])
                crossed = crossed + stepped * ~band
                inside_mass = stepped * band
            else:
                inside_mass = stepped
        return float(crossed[self.Ytot, self.Send] / self.Z)

    def moments(self, zz, T):
        zt = [zz(self.svals, t) * np.ones_like(self.F[0]) for t in range(T)]  # z at stage t + 1
        mom = {q: [float((self.marginal(t + 1) * zt[t] ** q).sum()) for t in range(T)] for q in (1, 2, 4, 6)}
        # A[a] carries sum_{t<j} z_t^a along the paths to stage j; C carries sum_{t<j<l} z_t^2 z_j^2.
        zero = np.zeros_like(self.F[0])
        A2, A4, C = zero, zero, zero
        sums = dict(sum22=0.0, sum24=0.0, sum42=0.0, sum222=0.0)
        for j in range(1, T + 1):
            if j > 1:
                prev = self.F[j - 1] * zt[j - 2] ** 2
                C = self.prop(j, C + A2 * zt[j - 2] ** 2)
                A4 = self.prop(j, A4 + self.F[j - 1] * zt[j - 2] ** 4)
                A2 = self.prop(j, A2 + prev)
            Bz = self.B[j] / self.Z
            sums["sum22"] += float((A2 * zt[j - 1] ** 2 * Bz).sum())
            sums["sum24"] += float((A2 * zt[j - 1] ** 4 * Bz).sum())
            sums["sum42"] += float((A4 * zt[j - 1] ** 2 * Bz).sum())
            sums["sum222"] += float((C * zt[j - 1] ** 2 * Bz).sum())
        sums["EQ2"] = sum(mom[4]) + 2 * sums["sum22"]
        sums["EQ3"] = sum(mom[6]) + 3 * (sums["sum24"] + sums["sum42"]) + 6 * sums["sum222"]
        return mom, sums


def step_a(x, y, n, binomial, dist=Enumerated):
    K = len(x)
    D = dist(x, y, n, binomial)
    S = second_sums(x, y)
    T = K - 2
    E, V = D.mean_var(T) if T > 0 else ([], [])
    res = {"K": K, "S": S, "E": E, "V": V}
    if T <= 0 or sum(V) == 0:
        res["only_one"] = True
        return res
    z = [((E[t] - S[t]) / math.sqrt(V[t])) if V[t] > 0 else 0.0 for t in range(T)]
    chi2 = sum(v * v for t, v in enumerate(z) if V[t] > 0)
    # The first position of the largest |z|; statistics equal within rounding (exact ties, as in
    # symmetric data) count as equal.
    zm, pos = -999999.0, 0
    for t in range(T):
        if abs(z[t]) > zm * (1 + 1e-12):
            zm, pos = abs(z[t]), t + 1
    lower = [E[t] - zm * math.sqrt(V[t]) + 1e-10 for t in range(T)]
    upper = [E[t] + zm * math.sqrt(V[t]) - 1e-10 for t in range(T)]
    pmax = D.pmax(lower, upper, V)

    def zz(s, t):
        return (E[t] - s) / math.sqrt(V[t]) if V[t] > 0 else 0.0 * s

    mom, cs = D.moments(zz, T)
    sum4, sum6 = sum(mom[4]), sum(mom[6])
    sum22, sum24, sum42, sum222 = cs["sum22"], cs["sum24"], cs["sum42"], cs["sum222"]
    eta1 = sum(1 for t in range(T) if V[t] > 0)
    eta2 = 2 * sum22 + sum4
    eta3 = 3 * (sum24 + sum42) + sum6 + 6 * sum222
    assert abs(cs["EQ2"] - eta2) < 1e-9 * max(1, eta2)
    assert abs(cs["EQ3"] - eta3) < 1e-9 * max(1, eta3)
    k1, k2 = eta1, eta2 - eta1 ** 2
    k3 = eta3 - 3 * eta2 * eta1 + 2 * eta1 ** 3
    d = 0.5 * k2 / k1
    if k2 != 0:
        df = 2 * k1 ** 2 / k2
        h = 0.5 * k1 * k3 / k2 ** 2 - 1
        delta2 = 2 * df * h / ((df + 2) * 3 * (df + 4))
    else:  # the statistic does not vary: df is not finite, which counts as df <= 0
        df, delta2 = math.inf, math.nan
    res.update(dict(z=z, chi2=chi2, zm=zm, pos=pos, lower=lower, upper=upper, pmax=pmax, mom=mom,
                    sum4=sum4, sum6=sum6, sum22=sum22, sum24=sum24, sum42=sum42, sum222=sum222,
                    eta1=eta1, eta2=eta2, eta3=eta3, k1=k1, k2=k2, k3=k3, d=d, df=df, delta2=delta2,
                    nstates=D.size))
    if df > 0 and math.isfinite(df):
        res["cd1"] = chi2 / d
        res["cd2"] = chi2 / (2 * d)
    return res


def step_b(pmax, pos, cd1, cd2, df, delta2):
    term2 = cd2 * cd2 - (df + 4) * cd2 + (df + 2) * (df + 4) / 4
    term3 = cd2 ** (df / 2) / special.gamma((df + 2) / 2) * math.exp(-cd2)
    pd1 = stats.chi2.sf(cd1, df)
    pd2 = delta2 * term2 * term3 + pd1
    return pd1, pd2


def write(path, lines, crlf):
    with open(path, "w", newline="") as f:
        for ln in lines:
            f.write(ln + ("\r\n" if crlf else "\n"))


def expected_step_a(name, x, y, n, binomial, capacity_warning=None, cautions=(), dist=Enumerated):
    """Console lines, results-file lines and the hand-over line of one step-A run."""
    K = len(x)
    r = step_a(x, y, n, binomial, dist)
    con, csv = [], []
    con.append("start : <DATE>")
    csv.append("start , <DATE>")
    csv.append("data file," + name)
    for k in cautions:
        con += ["Caution: nk must be greater than or equal to 2!", "Enter Return key!"]
    if capacity_warning:
        con += ["Warning: number of the variables may be greater than 50?", "Enter Return key !"]
    Y, N, yy, nn = [], [], 0, 0
    for k in range(K):
        yy += y[k]
        nn += n[k] if binomial else 0
        Y.append(yy)
        N.append(nn)
    S = r["S"]
    csv.append("K," + integer(K, 4))
    csv.append("")
    csv.append("k,x[k],y[k],n[k],Y[k],N[k],S[k]" if binomial else "k,x[k],y[k],Y[k],S[k]")
    for k in range(K):
        cells = [k + 1, x[k], y[k]] + ([n[k]] if binomial else []) + [Y[k]] + ([N[k]] if binomial else []) + [S[k]]
        csv.append(",".join(integer(c, 6) for c in cells))
    con.append("")
    con.append("       k     x[k]    y[k]    n[k]    Y[k]    N[k]    S[k]" if binomial
               else "       k    x[k]    y[k]    Y[k]    S[k]")
    dash = "  " + "-" * (56 if binomial else 40)
    con.append(dash)
    for k in range(K):
        cells = [k + 1, x[k], y[k]] + ([n[k]] if binomial else []) + [Y[k]] + ([N[k]] if binomial else []) + [S[k]]
        con.append("".join(integer(c, 8) for c in cells))
    con += [dash, "", "Now calculating ........... ", ""]
    tmp = []
    if K >= 3:
        for t in range(1, K - 1):
            con.append("1st step : k= " + integer(t, 4))
    if r.get("only_one"):
        con.append("Only one solution !")
        con.append("".join(integer(v, 4) for v in y))
        csv += ["", "Only one solution !", "".join("," + integer(v, 4) for v in y), ""]
        pmax = 1.0
    else:
        T = K - 2
        con += ["", "max at K = " + integer(r["pos"], 6), ""]
        csv += ["", "zm =," + fixed(r["zm"], 10, 6), "max at K =," + integer(r["pos"], 6), ""]
        for t in range(T):
            csv.append("d*," + integer(t + 1, 4) + "," + fixed(r["lower"][t], 10, 6) + "," + fixed(r["upper"][t], 10, 4))
        for k in range(2, K):
            con.append("2nd step : k= " + integer(k, 4))
        con.append("")
        for t in range(1, K - 1):
            con.append("Last step: k= " + integer(t, 4))
        csv += ["", "k,m1,m2,m4,m6"]
        for t in range(T):
            csv.append(integer(t + 1, 6) + "," + ",".join(fixed(r["mom"][q][t], 20, 6) for q in (1, 2, 4, 6)))
        csv.append("")
        if binomial:
            for key in ("sum4", "sum6", "sum22", "sum24", "sum42", "sum222"):
                csv.append(key + ", " + fixed(r[key], 12, 6))
        for key, val in (("eta1", r["eta1"]), ("eta2", r["eta2"]), ("eta3", r["eta3"]),
                         ("kappa1", r["k1"]), ("kappa2", r["k2"]), ("kappa3", r["k3"])):
            csv.append(key + ", " + fixed(val, 12, 6))
        csv.append("(chi+)2," + fixed(r["chi2"], 12, 6) + ",(test statistic)")
        pmax = r["pmax"]
        if r["df"] > 0 and math.isfinite(r["df"]):
            tmp.append(real(pmax) + " " + integer(r["pos"], 4) + " " +
                       "".join((" " if v < 0 else "") + real(v) for v in (r["cd1"], r["cd2"], r["df"], r["delta2"])))
            con += ["", "--- Results ---", "", "df         : " + fixed(r["df"], 12, 6),
                    "d          : " + fixed(r["d"], 12, 6)]
            csv += ["", "--- Results ---", "", "df," + fixed(r["df"], 12, 6), "d," + fixed(r["d"], 12, 6)]
    con += ["", "p(max-t)   : " + fixed(pmax, 12, 6)]
    csv += ["", "p(max-t)," + fixed(pmax, 12, 6)]
    negdf = 0 if r.get("only_one") or (r["df"] > 0 and math.isfinite(r["df"])) else 1
    if negdf:
        block = ["=" * 50, " There were " + integer(negdf, 4) + ' negative df"s', "=" * 50]
        con += block
        csv += block
    con += ["", "end : <DATE>", "", "Hit ENTER key !"]
    csv += ["", "Step A, end , <DATE>", "--------," * 4 + "--------"]
    return r, con, csv, tmp


def expected_step_b(r, csv_a):
    con, block = [], []
    pd1, pd2 = step_b(r["pmax"], r["pos"], r["cd1"], r["cd2"], r["df"], r["delta2"])
    con += ["", "--- Results Step B ---", "", "p(max-t)   : " + fixed(r["pmax"], 10, 6) + " at x = " + integer(r["pos"], 2),
            "p(d1)      : " + fixed(pd1, 10, 6), "p(d2)      : " + fixed(pd2, 10, 6), "", "Hit ENTER key !"]
    block += ["", "Results, (Step B)", "", "p(max-t), " + fixed(r["pmax"], 10, 6) + ",at x = ," + integer(r["pos"], 2),
              "p(d1) , " + fixed(pd1, 10, 6), "p(d2) , " + fixed(pd2, 10, 6), ""]
    return con, block, pd1, pd2


CASES = [
    # name, binomial, rows (x, y[, n]), options
    ("bin6.txt", True, [(1, 0, 8), (2, 1, 8), (3, 3, 9), (4, 3, 8), (5, 6, 8), (6, 7, 8)]),
    ("poi6.txt", False, [(1, 2), (2, 0), (4, 3), (5, 1), (7, 4), (8, 2)]),
    ("bin4.dat", True, [(10, 0, 5), (20, 1, 5), (30, 3, 5), (40, 2, 6)]),
    ("poi5.txt", False, [(1, 0), (2, 1), (3, 1), (4, 0), (5, 5)]),
    # a row with n <= 1: the caution, and the row used as read
    ("bin5c.txt", True, [(1, 1, 3), (2, 0, 1), (3, 2, 4), (4, 1, 3), (5, 3, 3)]),
    # 26 rows: gorvath's capacity (warning, then all rows are used); gorvath64 reads them silently
    ("bin26.txt", True, [(k, 1 if k in (3, 11, 20) else (2 if k == 24 else 0), 2) for k in range(1, 27)]),
    # no trials in the first row: S[1] = 0 is fixed (V[1] = 0) while the other sums are free
    ("bin6z.txt", True, [(1, 0, 0), (2, 1, 4), (3, 3, 4), (4, 1, 4), (5, 2, 4), (6, 4, 4)]),
    # 51 rows: gorvath64's capacity
    ("bin51.txt", True, [(k, 1 if k in (5, 30) else (2 if k == 47 else 0), 2) for k in range(1, 52)]),
    # a total above 170: lumbrel's warning
    ("poi3big.txt", False, [(1, 50), (2, 61), (4, 60)]),
    # two equally likely values of the only free sum: Q = z^2 = 1 always, kappa2 = 0, df not finite
    ("bin3q.txt", True, [(1, 1, 1), (2, 0, 2), (3, 1, 1)]),
    # every count 0: the variances vanish
    ("zero5.txt", False, [(1, 0), (2, 0), (3, 0), (4, 0), (5, 0)]),
    # two rows: no free sum
    ("bin2.txt", True, [(1, 1, 4), (2, 3, 4)]),
]

# Spikes: the observed vector is the most extreme one, p(max-t) lies far below the rounding of
# 1 - P(inside) (too many count vectors to list: computed on the lattice).
LATTICE_CASES = [
    ("poi10s.txt", False, [(k, 40 if k == 5 else 0) for k in range(1, 11)]),
    ("bin10s.txt", True, [(k, 30 if k in (5, 6) else 0, 50) for k in range(1, 11)]),
]


def check_lattice(name, x, y, n, binomial):
    """The lattice against the enumeration on one small case."""
    a, b = step_a(x, y, n, binomial, Enumerated), step_a(x, y, n, binomial, Lattice)
    for key in a:
        if key == "nstates":
            continue
        u, v = np.array(a[key], dtype=float).ravel() if not isinstance(a[key], dict) else None, None
        if isinstance(a[key], dict):
            for q in a[key]:
                assert np.allclose(a[key][q], b[key][q], rtol=1e-9, atol=1e-10), (name, key, q, a[key][q], b[key][q])
            continue
        v = np.array(b[key], dtype=float).ravel()
        assert u.shape == v.shape and np.allclose(u, v, rtol=1e-9, atol=1e-10, equal_nan=True), (name, key, u, v)


def main():
    os.makedirs(DATA, exist_ok=True)
    os.makedirs(EXPECTED, exist_ok=True)
    summary = []
    for name, binomial, rows in CASES:
        x = [r[0] for r in rows]
        check_lattice(name, x, [r[1] for r in rows], [r[2] for r in rows] if binomial else [0] * len(rows), binomial)
    for name, binomial, rows, dist in [c + (Enumerated,) for c in CASES] + [c + (Lattice,) for c in LATTICE_CASES]:
        x = [r[0] for r in rows]
        y = [r[1] for r in rows]
        n = [r[2] for r in rows] if binomial else [0] * len(rows)
        write(os.path.join(DATA, name), [" ".join(str(v) for v in r) for r in rows], False)
        cautions = [k for k in range(len(x)) if binomial and n[k] <= 1]
        r, con, csv, tmp = expected_step_a(name, x, y, n, binomial, cautions=cautions, dist=dist)
        write(os.path.join(EXPECTED, name + ".console"), con, False)
        write(os.path.join(EXPECTED, name + ".csv"), csv, True)
        write(os.path.join(EXPECTED, name + ".tmp"), tmp, True)
        line = "%s: states=%d pmax=%.10f df=%.10f d=%.10f delta2=%.10g chi2=%.10f" % (
            name, r.get("nstates", 0), r.get("pmax", 1), r.get("df", 0), r.get("d", 0), r.get("delta2", 0), r.get("chi2", 0))
        if tmp:
            bcon, block, pd1, pd2 = expected_step_b(r, csv)
            write(os.path.join(EXPECTED, name + ".stepb.console"), bcon, False)
            write(os.path.join(EXPECTED, name + ".stepb.csv"), block, True)
            line += " p(d1)=%.10f p(d2)=%.10f" % (pd1, pd2)
        summary.append(line)
        if name in ("bin26.txt", "bin51.txt"):
            r, con, csv, tmp = expected_step_a(name, x, y, n, binomial, capacity_warning=True)
            write(os.path.join(EXPECTED, name + ".capacity.console"), con, False)
    # Rows at the Poisson builds' capacity: lumbrel reads 26, kelvry 51; neither computes.
    write(os.path.join(DATA, "poi26.txt"), ["%d %d" % (k, k % 3) for k in range(1, 27)], False)
    write(os.path.join(DATA, "poi51.txt"), ["%d %d" % (k, k % 2) for k in range(1, 52)], False)
    print("\n".join(summary))


if __name__ == "__main__":
    main()
