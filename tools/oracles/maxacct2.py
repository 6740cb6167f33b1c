#!/usr/bin/python3
"""Independent reference of the max acc. t2 programs (jovane, nettary, fennick, istrel).

For each small data set below the conditional distribution given the total count and the
position-weighted sum is enumerated outright, in exact rationals: every count vector with the same
sufficient statistics, weighted by Y!/prod y! (Poisson) or prod C(n, y) (binomial), both integers
proportional to the conditional probability. From it come the exact conditional means and
variances of the second cumulative sums S[1..K-2], the standardised statistics and their maxima
(the first of exactly equal values keeps the maximum), and the p-values: the probability that some
position with a positive variance has a statistic at or beyond the observed maximum, decided
exactly (a/sqrt(v) >= b/sqrt(w) compared through signs and squares). The confidence set repeats
this for the paths whose S[P] equals the observed one, leaving position P unconstrained.

The script writes the data files to tests/e2e/maxacct2/data/ and the expected console output and
results files, laid out as the programs' texts say, to tests/e2e/maxacct2/expected/ ("<DATE>"
stands for a date and time). Numbers are compared with a tolerance.
Run: /usr/bin/python3 tools/oracles/maxacct2.py
"""
import math
import os
from fractions import Fraction

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DATA = os.path.join(ROOT, "tests", "e2e", "maxacct2", "data")
EXPECTED = os.path.join(ROOT, "tests", "e2e", "maxacct2", "expected")
HUGE = 1.797693134862e308


def fixed(v, w, d):
    s = "%*.*f" % (w, d, v)
    if float(s) == 0.0 and s.strip().startswith("-"):
        s = "%*.*f" % (w, d, 0.0)
    return s


def exact(q, w, d):
    """A rational in fixed point with d decimals, rounded to nearest, in w characters."""
    q = Fraction(q)
    scaled = abs(q) * 10 ** d
    n = scaled.numerator // scaled.denominator
    if 2 * (scaled - n) >= 1:
        n += 1
    text = str(n).rjust(d + 1, "0")
    text = ("-" if q < 0 and n > 0 else "") + text[:-d] + "." + text[-d:]
    return text.rjust(w)


def integer(v, w):
    return "%*d" % (w, v)


def enumerate_vectors(x, y, n, binomial):
    """Every count vector with the observed total and position-weighted sum, with its integer weight."""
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
            rest, wrest = left - v, wleft - x[k] * v
            if wrest < x[k + 1] * rest or wrest > x[K - 1] * rest:
                continue
            rec(k + 1, rest, wrest, cur + [v])

    if K > 0:
        rec(0, total, wsum, [])
    weights = []
    for v in out:
        if binomial:
            w = 1
            for a, nn in zip(v, n):
                w *= math.comb(nn, a)
        else:
            w = math.factorial(total)
            for a in v:
                w //= math.factorial(a)
        weights.append(w)
    return out, weights


def second_sums(x, y):
    K = len(x)
    xx = list(x) + [x[-1] + 1]
    S, Y, s = [], 0, 0
    for k in range(K):
        Y += y[k]
        s += (xx[k + 1] - xx[k]) * Y
        S.append(s)
    return S


def ge(a, v, b, w):
    """a/sqrt(v) >= b/sqrt(w) exactly (v, w > 0)."""
    if a >= 0 and b <= 0:
        return True
    if a < 0 and b > 0:
        return False
    if a >= 0:
        return a * a * w >= b * b * v
    return a * a * w <= b * b * v


class Test:
    """The exact test of one data set: moments, maxima, and the p-values with or without a pin."""

    def __init__(self, x, y, n, binomial):
        self.K = K = len(x)
        self.x, self.y, self.n, self.binomial = x, y, n, binomial
        self.S = second_sums(x, y) if K else []
        vecs, self.w = enumerate_vectors(x, y, n, binomial)
        self.paths = [second_sums(x, v) for v in vecs]
        W = sum(self.w)
        self.E, self.V = [], []
        for j in range(max(K - 2, 0)):
            m1 = Fraction(sum(w * s[j] for w, s in zip(self.w, self.paths)), W)
            m2 = Fraction(sum(w * s[j] * s[j] for w, s in zip(self.w, self.paths)), W)
            self.E.append(m1)
            self.V.append(m2 - m1 * m1)

    # signed numerator of the statistic of a sum s at position j (index from 0)
    def num(self, form, j, s):
        return (s - self.E[j]) if form == "convex" else (self.E[j] - s)

    def maximum(self, form, start_is_huge):
        """(position from 1, zm as float, numerator, variance) of the first greatest statistic."""
        best = None  # (pos, a, v) with v > 0, or (pos, None, None) for a fill value 0 (two-tailed)
        best_val = None
        for j in range(self.K - 2):
            v = self.V[j]
            if v > 0:
                a = self.num(form, j, self.S[j])
                if form == "two":
                    a = abs(a)
                if best is None or best[1] is None and a > 0 or best[1] is not None and not ge(best[1], best[2], a, v):
                    best = (j + 1, a, v)
            elif form == "two" and best is None:
                best = (j + 1, None, None)  # |t| = 0 beats the start
            # a concave or convex fill never beats the start (-999999 or the huge negative)
        if best is None:
            return 0, (-HUGE if start_is_huge else -999999.0), None, None
        pos, a, v = best
        if a is None:
            return pos, 0.0, Fraction(0), None
        return pos, float(a) / math.sqrt(v), a, v

    def pvalue(self, form, mx, P=0):
        """P(some position j != P with V > 0 reaches the maximum | S[P] observed)."""
        pos, zm, b, w = mx
        W = In = 0
        for wt, s in zip(self.w, self.paths):
            if P > 0 and s[P - 1] != self.S[P - 1]:
                continue
            W += wt
            reach = False
            for j in range(self.K - 2):
                if j + 1 == P or not self.V[j] > 0:
                    continue
                a = self.num(form, j, s[j])
                if w is None:  # zm = 0 at a position without variance: every value reaches
                    reach = reach or (form == "two") or a >= 0
                elif form == "two":
                    reach = reach or ge(abs(a), self.V[j], b, w)
                else:
                    reach = reach or ge(a, self.V[j], b, w)
                if reach:
                    break
            if reach:
                In += wt
        return float(Fraction(In, W)) if W else 1.0


def rows_of(x, y, n, binomial):
    Y, N, yy, nn = [], [], 0, 0
    for k in range(len(x)):
        yy += y[k]
        nn += n[k] if binomial else 0
        Y.append(yy)
        N.append(nn)
    return Y, N


def write(path, lines, crlf):
    with open(path, "w", newline="") as f:
        f.write(("\r\n" if crlf else "\n").join(lines) + ("\r\n" if crlf else "\n"))


def counts_lines(y):
    return "".join(integer(v, 4) for v in y), "".join("," + integer(v, 4) for v in y)


def pvalue_program(name, x, y, n, binomial, cautions=0):
    """jovane (binomial) or nettary (Poisson): console lines and _p_value.csv lines."""
    K = len(x)
    x, y, n = x[:100], y[:100], (n[:100] if binomial else [])
    K = len(x)
    t = Test(x, y, n, binomial)
    Y, N = rows_of(x, y, n, binomial)
    con = ["start : <DATE>", ""]
    csv = ["start , <DATE>", "data file," + name]
    for _ in range(cautions):
        con += ["Caution: nk must be greater than or equal to 2!", "Enter Return key!"]
    if K == 100:
        con += ["Warning: number of the variables may be greater than 100?", "Enter Return key!"]
    csv += ["K," + integer(K, 4), ""]
    csv.append("k,x[k],y[k],n[k],Y[k],N[k],S[k]" if binomial else "k,x[k],y[k],Y[k],S[k]")
    con.append("")
    con.append("       k     x[k]    y[k]    n[k]    Y[k]    N[k]    S[k]" if binomial
               else "       k    x[k]    y[k]    Y[k]    S[k]")
    rule = "  " + "-" * (56 if binomial else 40)
    con.append(rule)
    for k in range(K):
        cells = [k + 1, x[k], y[k]] + ([n[k]] if binomial else []) + [Y[k]] + ([N[k]] if binomial else []) + [t.S[k]]
        csv.append(",".join(integer(c, 6) for c in cells))
        con.append("".join(integer(c, 8) for c in cells))
    con += [rule, "", "Now calculating ........... ", ""]
    total = sum(y)
    T = K - 2
    if total > 80:  # one line per sum, in the order of the backward sweep
        for j in range(T, 0, -1):
            con.append("Now calculating (bottom-up) " + integer(j, 4) + "th Sk =" + integer(j + 1, 4))
    csv += ["", "k,E,V"]
    for j in range(T):
        csv.append(integer(j + 1, 6) + "," + exact(t.E[j], 12, 6) + "," + exact(t.V[j], 12, 6))
    csv.append("")
    p = [1.0, 1.0, 1.0]
    if T <= 0 or sum(t.V) == 0:
        c, f = counts_lines(y)
        csv += ["", "Only one solution !", f, ""]
        con += ["Only one solution !", c]
    else:
        labels = (["max(concave) :    ", "max(convex) :     ", "max(two-tailed) : "] if binomial
                  else ["max(concave) :   ", "max(convex) :    ", "max(two-tailed) :"])
        forms = ["concave", "convex", "two"]
        files = ["max(concave),", "max(convex),", "max(two-tailed),"]
        mxs = []
        for form, lab, fl in zip(forms, labels, files):
            mx = t.maximum(form, False)
            con.append(lab + fixed(mx[1], 10, 6) + " at K = " + integer(mx[0], 5))
            csv.append(fl + fixed(mx[1], 10, 6) + ",at K =," + integer(mx[0], 5))
            assert mx[0] > 0
            mxs.append(mx)
        for i, form in enumerate(forms):
            if total > 80:
                lab = {"concave": "Fp (concave): ", "convex": "Fp (convex): ", "two": "Fp (two-tailed): "}[form]
                for k in range(2, K):
                    con.append(lab + integer(k, 4))
            p[i] = t.pvalue(form, mxs[i])
    width = 10 if binomial else 13
    con += ["", "p(concave):   " + fixed(p[0], width, 6), "p(convex) :   " + fixed(p[1], width, 6),
            "p(two-tailed):" + fixed(p[2], width, 6), ""]
    csv += ["", "p(concave)," + fixed(p[0], width, 6), "p(convex)," + fixed(p[1], width, 6),
            "p(two-tailed)," + fixed(p[2], width, 6), ""]
    csv += ["", "end , <DATE>"]
    con += ["Calculation finished : <DATE>", "", 'The results are saved in "' + name + '_p_value.csv".', ""]
    return con, csv, p


def confidence_set_program(name, x, y, n, binomial, cautions=0):
    """fennick (Poisson) or istrel (binomial): console lines and _CS.csv lines."""
    warn = len(x) > 100
    x, y, n = x[:100], y[:100], (n[:100] if binomial else [])
    K = len(x)
    t = Test(x, y, n, binomial)
    Y, N = rows_of(x, y, n, binomial)
    con = ["start : <DATE>"]
    csv = ["start,<DATE>"]
    for _ in range(cautions):
        con.append("Caution: nk must be greater than or equal to 2!")
    if warn:
        con.append("Warning: number of the variables may be greater than 100?")
    csv += ["", "k,x[k],y[k],n[k],Y[k],S[k]" if binomial else "k,x[k],y[k],Y[k],S[k]"]
    con += ["", "       k     x[k]    y[k]    n[k]    Y[k]    S[k]" if binomial
            else "       k     x[k]    y[k]    Y[k]    S[k]"]
    con.append("  " + "-" * (56 if binomial else 44))
    for k in range(K):
        cells = [k + 1, x[k], y[k]] + ([n[k]] if binomial else []) + [Y[k], t.S[k]]
        csv.append(",".join(integer(c, 6) for c in cells))
        con.append("".join(integer(c, 8) for c in cells))
    con += ["  " + "-" * 56, "", " Now calculating ........... ", ""]
    T = K - 2
    table = {}
    completed = False
    mxs = {}
    for P in range(0, K - 1):
        p = [1.0, 1.0, 1.0]
        if P == 0:
            for j in range(T, 0, -1):  # in the order of the backward sweep
                con.append("Now calculating " + integer(0, 4) + "    level : " + integer(j, 4))
            Eq = list(t.E) + t.S[max(K - 2, 0):K]
            Vq = list(t.V) + [0] * (K - max(K - 2, 0))
            E, V = [float(e) for e in Eq], [float(v) for v in Vq]
            csv.append("")
            for k in range(K):
                csv.append(integer(k + 1, 8) + ",E," + exact(Eq[k], 12, 3) + ",V," + exact(Vq[k], 12, 3))
            csv.append("")
            for form in ("concave", "convex", "two"):
                mxs[form] = t.maximum(form, True)
            if T > 0 and mxs["concave"][0] > 0 and mxs["convex"][0] > 0:
                assert mxs["two"][0] > 0
                completed = True
                zc, zv, z2 = mxs["concave"][1], mxs["convex"][1], mxs["two"][1]
                for j in range(T):
                    csv.append("concave, d*," + integer(j + 1, 4) + "," +
                               (fixed(E[j] - zc * math.sqrt(V[j]) + 1e-10, 10, 3) if t.V[j] > 0 else "Passed"))
                csv.append("")
                for j in range(T):
                    csv.append("convex, d*," + integer(j + 1, 4) + "," +
                               (fixed(E[j] + zv * math.sqrt(V[j]) - 1e-10, 10, 3) if t.V[j] > 0 else "Passed"))
                csv.append("")
                for j in range(T):
                    if t.V[j] > 0:
                        csv.append("2-tailed, d* (low & up)," + integer(j + 1, 4) + "," +
                                   fixed(E[j] - z2 * math.sqrt(V[j]) + 1e-10, 10, 3) + "," +
                                   fixed(E[j] + z2 * math.sqrt(V[j]) - 1e-10, 10, 3))
                    else:
                        csv.append("2-tailed, d*," + integer(j + 1, 4) + ",Passed")
                csv.append("")
                for lab, form in (("concave,zm:,", "concave"), ("convex,zm:,", "convex"), ("2-tailed,zm:,", "two")):
                    csv.append(lab + fixed(mxs[form][1], 10, 3) + ",max at K:," + integer(mxs[form][0], 6))
                csv.append("")
        if completed:
            p = [t.pvalue("concave", mxs["concave"], P), t.pvalue("convex", mxs["convex"], P),
                 t.pvalue("two", mxs["two"], P)]
        table[P] = p
        con += ["", "K :           " + integer(P, 13), "p(concave):   " + fixed(p[0], 13, 6),
                "p(convex) :   " + fixed(p[1], 13, 6), "p(two-tailed):" + fixed(p[2], 13, 6)]
        if P == 0:
            csv += ["", ", concave, convex, two-tailed",
                    "p-value," + fixed(p[0], 12, 6) + "," + fixed(p[1], 12, 6) + "," + fixed(p[2], 12, 6)]
    csv.append("")
    csv.append("k," + "".join(integer(k + 1, 6) + "," for k in range(K)))
    csv.append("y[k]," + "".join(integer(v, 6) + "," for v in y))
    for lab, i in (("two-tailed,,", 2), ("concave,,", 0), ("convex,,", 1)):
        csv.append(lab + "".join(fixed(table[P][i], 10, 6) + "," for P in range(1, K - 1)))
    csv += ["", "end , <DATE>"]
    con += ["", "Calculation finished : <DATE>", "", 'The results are saved in "' + name + '_CS.csv".', ""]
    return con, csv, table


def write_data(name, x, y, n, binomial):
    with open(os.path.join(DATA, name), "w") as f:
        for k in range(len(x)):
            f.write("%d %d %d\n" % (x[k], y[k], n[k]) if binomial else "%d %d\n" % (x[k], y[k]))


POISSON = {
    "p6.txt": ([1, 2, 3, 4, 5, 6], [2, 3, 1, 5, 2, 0]),
    "p3.txt": ([1, 2, 3], [2, 0, 3]),
    # S[1] = 100*y[1] is 0 on every path: V[1] = 0, no boundary there
    "vzero.txt": ([0, 100, 101, 102], [0, 1, 0, 1]),
    "p2.txt": ([1, 2], [3, 1]),
    "p1.txt": ([5], [4]),
    # mirror-symmetric: the statistics at positions 1 and 3 are equal, the first keeps the maximum
    "mirror.txt": ([1, 2, 3, 4, 5], [3, 1, 0, 1, 3]),
    "t80.txt": ([1, 2, 3, 4], [20, 25, 20, 15]),
    "t81.txt": ([1, 2, 3, 4], [20, 25, 21, 15]),
    # positions with gaps (lattice steps 2 and 3)
    "gaps.txt": ([0, 2, 3, 6, 8], [1, 2, 0, 3, 1]),
    # the same test with every position times 10^6 (the p-values do not change)
    "scale1.txt": ([0, 1, 2, 3, 4, 5, 6, 7], [0, 0, 3, 2, 2, 1, 4, 1]),
    "scale1e6.txt": ([0, 1000000, 2000000, 3000000, 4000000, 5000000, 6000000, 7000000], [0, 0, 3, 2, 2, 1, 4, 1]),
    # a wide gap: the sums after it are large against their spread
    "widegap.txt": ([0, 1, 2, 3, 1000000, 1000001, 1000002], [2, 1, 3, 2, 1, 2, 2]),
    "cap100.txt": (list(range(1, 101)), [1 if k in (3, 50, 97) else 0 for k in range(1, 101)]),
    "cap101.txt": (list(range(1, 102)), [1 if k in (3, 50, 97, 101) else 0 for k in range(1, 102)]),
}
BINOMIAL = {
    "b5.txt": ([1, 2, 3, 4, 5], [1, 3, 2, 4, 0], [4, 5, 4, 5, 3]),
    "b4caution.txt": ([1, 3, 4, 6], [0, 1, 1, 2], [1, 3, 2, 4]),
    "bmirror.txt": ([1, 2, 3, 4, 5], [2, 1, 3, 1, 2], [4, 4, 4, 4, 4]),
    # mirror-symmetric about the middle: the two-tailed statistics of positions 1 and 3 tie
    "tie80a.txt": ([1, 2, 3, 4, 5], [1, 21, 40, 59, 79], [80] * 5),
    "tie80b.txt": ([1, 2, 3, 4, 5], [5, 20, 40, 60, 75], [80] * 5),
}


def main():
    os.makedirs(DATA, exist_ok=True)
    os.makedirs(EXPECTED, exist_ok=True)
    for name, (x, y) in POISSON.items():
        write_data(name, x, y, [], False)
        if len(x) <= 100:
            con, csv, _ = pvalue_program(name, x, y, [], False)
            write(os.path.join(EXPECTED, name + ".nettary.console"), con, False)
            write(os.path.join(EXPECTED, name + "_p_value.csv"), csv, True)
        con, csv, _ = confidence_set_program(name, x, y, [], False)
        write(os.path.join(EXPECTED, name + ".fennick.console"), con, False)
        write(os.path.join(EXPECTED, name + "_CS.csv"), csv, True)
    for name, (x, y, n) in BINOMIAL.items():
        write_data(name, x, y, n, True)
        cautions = sum(1 for v in n if v <= 1)
        con, csv, _ = pvalue_program(name, x, y, n, True, cautions)
        write(os.path.join(EXPECTED, name + ".jovane.console"), con, False)
        write(os.path.join(EXPECTED, name + "_p_value.csv"), csv, True)
        con, csv, _ = confidence_set_program(name, x, y, n, True, cautions)
        write(os.path.join(EXPECTED, name + ".istrel.console"), con, False)
        write(os.path.join(EXPECTED, name + "_CS.csv"), csv, True)


if __name__ == "__main__":
    main()
