#!/usr/bin/python3
"""Exact confidence sets of fennick and istrel for random small data, against the programs.

For each data set the conditional distribution given the end pair (the total count and the
position-weighted sum of the counts) is enumerated outright: every count vector with the same two
sums, weighted by the integer Y!/prod y! (Poisson) or prod C(n, y) (binomial), each proportional to
its conditional probability. Everything below is exact rational arithmetic on that list:
- E[j], V[j] of the second cumulative sums S[j], j = 1..K-2;
- the three statistics of the observed sums, (E - S)/sqrt(V) (concave), (S - E)/sqrt(V) (convex)
  and |E - S|/sqrt(V) (two-tailed), at the positions with V > 0, compared through their signs and
  squares; the maxima (a position with V = 0 takes no part, but for the two-tailed statistic, whose
  value there is 0);
- a count vector crosses at a position j with V[j] > 0 when its statistic there is at or beyond
  the maximum of the form; the p-value is the probability of the vectors that cross somewhere;
- the pinned p-value of P = 1..K-2: the same probability among the vectors whose S[P] equals the
  observed one, position P itself not counted.
When a maximum is missing (no position with V > 0) every p-value is 1.

The cases are drawn from a fixed seed (K = 3..7, both models, unit, unequal and common gaps, a wide
first gap, offsets up to the ends of the 32-bit range, symmetric counts that tie statistics). The
script writes the cases and their exact values to tools/oracles/maxacct2_pinned.txt. With --new
and/or --old (folders holding the fennick and istrel programs) it also runs the programs on every
case and compares the printed p-values (the "p-value," line and the confidence-set table, 6
decimals) with the exact ones, and the new and the old results files with each other byte for byte
(dates masked).

Run: /usr/bin/python3 tools/oracles/maxacct2_pinned.py [--cases N] [--seed S] [--new DIR] [--old DIR]
     /usr/bin/python3 tools/oracles/maxacct2_pinned.py --moments FILE [--binomial]  (exact E, V only)
"""
import argparse
import math
import os
import random
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "maxacct2_pinned.txt")
I32_MIN, I32_MAX = -2 ** 31, 2 ** 31 - 1


# ------------------------------------------------------------------ exact reals a/sqrt(v)

class Stat:
    """The real a/sqrt(v) with a rational a and a rational v > 0 (v = 1 for a plain rational)."""

    def __init__(self, a, v=Fraction(1)):
        self.a, self.v = Fraction(a), Fraction(v)

    def cmp(self, o):
        sa, sb = (self.a > 0) - (self.a < 0), (o.a > 0) - (o.a < 0)
        if sa != sb:
            return (sa > sb) - (sa < sb)
        l, r = self.a * self.a * o.v, o.a * o.a * self.v  # squares of |self|, |o| over a common factor
        c = (l > r) - (l < r)
        return c if sa >= 0 else -c

    def __float__(self):
        return float(self.a) / math.sqrt(self.v)


# ------------------------------------------------------------------ the conditional distribution

def solutions(x, y, n, binomial):
    """[(weight, z)] for every count vector z with the observed total and position-weighted sum."""
    K = len(x)
    u = [a - x[0] for a in x]  # the positions from the first one (the weighted sum shifts alike)
    total = sum(y)
    wsum = sum(a * b for a, b in zip(u, y))
    cap = [min(nk, total) for nk in n] if binomial else [total] * K
    out = []
    z = [0] * K

    def rec(k, left, wleft):
        if k == K - 1:
            if left <= cap[k] and u[k] * left == wleft:
                z[k] = left
                out.append(list(z))
            return
        for c in range(min(left, cap[k]) + 1):
            rest, wrest = left - c, wleft - u[k] * c
            # the rest lies at positions k+1 .. K-1, whose u grow
            if wrest < u[k + 1] * rest or wrest > u[K - 1] * rest:
                continue
            z[k] = c
            rec(k + 1, rest, wrest)

    rec(0, total, wsum)
    if binomial:
        return [(math.prod(math.comb(nk, c) for c, nk in zip(zz, n)), zz) for zz in out]
    return [(math.factorial(total) // math.prod(math.factorial(c) for c in zz), zz) for zz in out]


def second_sums(x, z):
    """S[1..K] (index 0 unused) of the counts z at the positions x, with x[K+1] = x[K] + 1."""
    K = len(x)
    xs = list(x) + [x[-1] + 1]
    S = [0] * (K + 1)
    Y = 0
    for k in range(1, K + 1):
        Y += z[k - 1]
        S[k] = S[k - 1] + (xs[k] - xs[k - 1]) * Y
    return S


def exact_case(x, y, n, binomial):
    K = len(x)
    sols = [(w, second_sums(x, z)) for w, z in solutions(x, y, n, binomial)]
    obs = second_sums(x, y)
    total = sum(w for w, _ in sols)
    T = K - 2
    E = [None] * (K + 1)
    V = [None] * (K + 1)
    for j in range(1, T + 1):
        m1 = sum(w * S[j] for w, S in sols)
        E[j] = Fraction(m1, total)
        V[j] = sum(w * (S[j] - E[j]) ** 2 for w, S in sols) / total
    forms = ("concave", "convex", "two-tailed")

    def stat(form, j, s):
        if form == "concave":
            return Stat(E[j] - s, V[j])
        if form == "convex":
            return Stat(s - E[j], V[j])
        return Stat(abs(E[j] - s), V[j])

    zm = {}
    pos = {}
    for f in forms:
        best, at = None, 0  # None: below every value (the start of the maximum)
        for j in range(1, T + 1):
            if V[j] > 0:
                t = stat(f, j, obs[j])
            elif f == "two-tailed":
                t = Stat(0)
            else:
                continue  # the fill value never beats the start
            if best is None or t.cmp(best) > 0:
                best, at = t, j
        zm[f], pos[f] = best, at
    result = {"K": K, "E": E, "V": V, "zm": zm, "pos": pos, "obs": obs, "n_solutions": len(sols)}
    complete = K >= 3 and pos["concave"] > 0 and pos["convex"] > 0 and pos["two-tailed"] > 0
    p = {}
    for P in range(0, T + 1):
        p[P] = {}
        for f in forms:
            if not complete:
                p[P][f] = Fraction(1)
                continue
            den = num = 0
            for w, S in sols:
                if P > 0 and S[P] != obs[P]:
                    continue
                den += w
                cross = any(V[j] > 0 and j != P and stat(f, j, S[j]).cmp(zm[f]) >= 0 for j in range(1, T + 1))
                if cross:
                    num += w
            p[P][f] = Fraction(num, den)
    result["p"] = p
    result["complete"] = complete
    return result


# ------------------------------------------------------------------ the cases

def draw_case(rng, index):
    K = rng.randint(3, 7)
    binomial = rng.random() < 0.5
    mode = rng.choice(["unit", "unequal", "common", "wide_first", "wide_inner"])
    if mode == "unit":
        gaps = [1] * (K - 1)
    elif mode == "unequal":
        gaps = [rng.randint(1, 4) for _ in range(K - 1)]
    elif mode == "common":
        g = rng.randint(2, 7)
        gaps = [g * rng.randint(1, 3) for _ in range(K - 1)]
    elif mode == "wide_first":
        gaps = [rng.choice([2, 3, 5, 1000, 999983, 10 ** 7])] + [rng.randint(1, 3) for _ in range(K - 2)]
    else:
        gaps = [rng.randint(1, 3) for _ in range(K - 1)]
        gaps[rng.randrange(K - 1)] = rng.choice([7, 1000, 10 ** 6])
    span = sum(gaps)
    where = rng.choice(["zero", "small", "plus", "minus", "bottom", "top"])
    if where == "zero":
        x1 = 0
    elif where == "small":
        x1 = rng.randint(-20, 20)
    elif where == "plus":
        x1 = rng.randint(10 ** 6, 2 * 10 ** 9 - span)
    elif where == "minus":
        x1 = -rng.randint(10 ** 6, 2 * 10 ** 9)
    elif where == "bottom":
        x1 = I32_MIN + rng.randint(0, 3)
    else:
        x1 = I32_MAX - span - rng.randint(0, 3)
    x = [x1]
    for g in gaps:
        x.append(x[-1] + g)
    if binomial:
        n = [rng.randint(2, 6) for _ in range(K)]
        y = [rng.randint(0, nk) for nk in n]
    else:
        n = [0] * K
        top = rng.choice([2, 3, 4, 5])
        y = [rng.randint(0, top) for _ in range(K)]
        while sum(y) > 18:
            y[rng.randrange(K)] //= 2
    if rng.random() < 0.2:  # mirrored counts (ties of the statistics on unit gaps)
        for k in range(K // 2):
            y[K - 1 - k] = y[k]
            n[K - 1 - k] = n[k]
    if sum(y) == 0:
        y[rng.randrange(K)] = 1
        if binomial:
            n = [max(a, b) for a, b in zip(n, y)]
    return {"id": index, "binomial": binomial, "x": x, "y": y, "n": n, "mode": mode, "where": where}


def accepted(case):
    """The programs' range rule: every product of the span and a sum stays within 2^62."""
    x, y = case["x"], case["y"]
    span = x[-1] + 1 - x[0]
    Y = S = N = 0
    xs = x + [x[-1] + 1]
    for k in range(len(x)):
        Y += y[k]
        N += case["n"][k] if case["binomial"] else 0
        S += (xs[k + 1] - xs[k]) * Y
        if span * S > 2 ** 62 or span * N > 2 ** 62 or span * Y > 2 ** 62:
            return False
    return True


def six(q):
    """A rational rounded to 6 decimals (half away from zero), and whether it lies on a half."""
    q = Fraction(q)
    scaled = q * 10 ** 6
    lo = math.floor(scaled)
    frac = scaled - lo
    n = lo + (1 if frac >= Fraction(1, 2) else 0)
    return Fraction(n, 10 ** 6), frac == Fraction(1, 2)


# ------------------------------------------------------------------ running the programs

def run_program(folder, case, workdir, tag):
    prog = os.path.join(folder, "istrel" if case["binomial"] else "fennick")
    name = "c%04d.txt" % case["id"]
    d = os.path.join(workdir, tag)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "w") as f:
        for k in range(len(case["x"])):
            if case["binomial"]:
                f.write("%d %d %d\n" % (case["x"][k], case["y"][k], case["n"][k]))
            else:
                f.write("%d %d\n" % (case["x"][k], case["y"][k]))
    r = subprocess.run([prog, name], cwd=d, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    csv = os.path.join(d, name + "_CS.csv")
    text = open(csv, "rb").read().decode() if os.path.exists(csv) else ""
    return r.returncode, text, r.stdout.decode(errors="replace")


DATE = re.compile(r"\d\d/\d\d/\d\d \d\d:\d\d:\d\d")


def parse_cs(text, K):
    out = {}
    for line in text.split("\r\n"):
        cells = [c.strip() for c in line.split(",")]
        if cells[0] == "p-value" and len(cells) >= 4:
            out[0] = dict(zip(("concave", "convex", "two-tailed"), cells[1:4]))
        if line.startswith(("two-tailed,,", "concave,,", "convex,,")):
            form = cells[0]
            vals = [c for c in cells[2:] if c]
            for P, v in enumerate(vals, start=1):
                out.setdefault(P, {})[form] = v
    return out


def check_test_lines(text, ex):
    """The E,V lines (3 decimals), the maxima with their positions and the boundaries against the
    exact values: a rational must print as its rounding (either way on a half), an irrational
    within half a unit of the last decimal (plus 1e-9 for the arithmetic)."""
    bad = []
    K = ex["K"]
    forms = {"concave": "concave", "convex": "convex", "2-tailed": "two-tailed"}

    def near(s, v, what):
        if abs(float(s) - v) > 0.0005 + 1e-9 * max(1.0, abs(v)):
            bad.append("%s printed %s, exact %.9f" % (what, s, v))

    def rational(s, q, what):
        scaled = Fraction(q) * 1000
        lo = math.floor(scaled)
        ok = {Fraction(lo, 1000), Fraction(lo + 1, 1000)} if scaled - lo == Fraction(1, 2) else \
            {Fraction(lo + (1 if scaled - lo > Fraction(1, 2) else 0), 1000)}
        if Fraction(s) not in ok:
            bad.append("%s printed %s, exact %s = %.9f" % (what, s, q, float(q)))

    root = {j: math.sqrt(ex["V"][j]) for j in range(1, K - 1)}
    for line in text.split("\r\n"):
        c = [t.strip() for t in line.split(",")]
        if len(c) == 5 and c[1] == "E" and c[3] == "V":
            j = int(c[0])
            if 1 <= j <= K - 2:
                rational(c[2], ex["E"][j], "E[%d]" % j)
                rational(c[4], ex["V"][j], "V[%d]" % j)
        elif len(c) == 5 and c[1] == "zm:" and c[0] in forms:
            f = forms[c[0]]
            near(c[2], float(ex["zm"][f]), "zm %s" % f)
            if int(c[4]) != ex["pos"][f]:
                bad.append("zm %s at %s, exact position %d" % (f, c[4], ex["pos"][f]))
        elif len(c) >= 4 and c[0] in ("concave", "convex", "2-tailed") and c[1].startswith("d*") and c[3] != "Passed":
            f = forms[c[0]]
            j = int(c[2])
            z = float(ex["zm"][f])
            E = float(ex["E"][j])
            if f == "concave":
                near(c[3], E - z * root[j], "concave d*[%d]" % j)
            elif f == "convex":
                near(c[3], E + z * root[j], "convex d*[%d]" % j)
            else:
                near(c[3], E - z * root[j], "2-tailed low d*[%d]" % j)
                near(c[4], E + z * root[j], "2-tailed up d*[%d]" % j)
    return bad


def on_half(old, new, ex):
    """Whether two differing results-file lines differ only in numbers whose exact values lie on a
    rounding half of the printed decimals (E,V lines, the p-value line, the confidence-set table)."""
    a, b = [t.strip() for t in old.split(",")], [t.strip() for t in new.split(",")]
    if len(a) != len(b):
        return False

    def half(q, decimals):
        scaled = Fraction(q) * 10 ** decimals
        return scaled - math.floor(scaled) == Fraction(1, 2)

    forms = ("concave", "convex", "two-tailed")
    for i, (u, v) in enumerate(zip(a, b)):
        if u == v:
            continue
        if len(a) == 5 and a[1] == "E" and i in (2, 4):
            j = int(a[0])
            if not (1 <= j <= ex["K"] - 2 and half(ex["E" if i == 2 else "V"][j], 3)):
                return False
        elif a[0] == "p-value" and 1 <= i <= 3:
            if not half(ex["p"][0][forms[i - 1]], 6):
                return False
        elif a[0] in forms and a[1] == "" and i >= 2:
            if not half(ex["p"][i - 1][a[0]], 6):
                return False
        else:
            return False
    return True


def print_moments(path, binomial):
    """The exact E[j], V[j] of a data file as the programs read it, to 30 significant digits."""
    from decimal import Decimal, getcontext
    getcontext().prec = 30
    # a row is its x, y (and n) read across line ends, then the rest of the line of its last one
    rows, row = [], []
    for line in open(path):
        for v in line.split():
            row.append(int(v))
            if len(row) == (3 if binomial else 2):
                rows.append(row)
                row = []
                break
    x = [r[0] for r in rows]
    y = [r[1] for r in rows]
    n = [r[2] for r in rows] if binomial else [0] * len(rows)
    ex = exact_case(x, y, n, binomial)
    for j in range(1, ex["K"] - 1):
        dec = [Decimal(q.numerator) / Decimal(q.denominator) for q in (ex["E"][j], ex["V"][j])]
        print("%d E %s V %s (V = %s)" % (j, dec[0], dec[1], ex["V"][j]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cases", type=int, default=300)
    ap.add_argument("--seed", type=int, default=26)
    ap.add_argument("--new")
    ap.add_argument("--old")
    ap.add_argument("--moments", metavar="FILE", help="only the exact E and V of the data file (x y [n] rows)")
    ap.add_argument("--binomial", action="store_true", help="with --moments: read x y n rows")
    args = ap.parse_args()
    if args.moments:
        print_moments(args.moments, args.binomial)
        return 0
    rng = random.Random(args.seed)
    cases = []
    i = 0
    while len(cases) < args.cases:
        c = draw_case(rng, i)
        i += 1
        if not accepted(c):
            continue
        c["exact"] = exact_case(c["x"], c["y"], c["n"], c["binomial"])
        # few data sets with fewer than three solutions (whose p-values are mostly 0 or 1)
        if c["exact"]["n_solutions"] < 3 and rng.random() > 0.1:
            continue
        cases.append(c)
    lines = []
    faults = []
    printed_diff = []
    halves = []
    work = tempfile.mkdtemp(prefix="maxacct2_pinned_")
    compared = 0
    for c in cases:
        ex = c["exact"]
        K = ex["K"]
        head = "case %d %s K=%d %s/%s x=%s y=%s%s solutions=%d" % (
            c["id"], "istrel" if c["binomial"] else "fennick", K, c["mode"], c["where"], c["x"], c["y"],
            (" n=%s" % c["n"]) if c["binomial"] else "", ex["n_solutions"])
        lines.append(head)
        lines.append("  zm: " + ", ".join("%s %.12g at %d" % (f, float(ex["zm"][f]) if ex["zm"][f] else float("nan"),
                                                             ex["pos"][f]) for f in ex["zm"]))
        for P in sorted(ex["p"]):
            vals = ex["p"][P]
            lines.append("  P=%d " % P + " ".join("%s=%s (%.9f)" % (f, vals[f], float(vals[f])) for f in vals))
            for f in vals:
                if six(vals[f])[1]:
                    halves.append((c["id"], P, f, vals[f]))
        got = {}
        for tag, folder in (("new", args.new), ("old", args.old)):
            if not folder:
                continue
            rc, text, _ = run_program(folder, c, work, tag)
            got[tag] = (rc, text)
            pv = parse_cs(text, K)
            faults.extend("case %d %s: %s" % (c["id"], tag, m) for m in check_test_lines(text, ex))
            for P in sorted(ex["p"]):
                for f, q in ex["p"][P].items():
                    s = pv.get(P, {}).get(f)
                    compared += 1
                    want, half = six(q)
                    if s is None:
                        faults.append("case %d %s P=%d %s: missing (exit %d)" % (c["id"], tag, P, f, rc))
                        continue
                    if Fraction(s) != want and not (half and abs(Fraction(s) - q) <= Fraction(1, 2 * 10 ** 6)):
                        faults.append("case %d %s P=%d %s: printed %s, exact %s = %.10f" %
                                      (c["id"], tag, P, f, s, q, float(q)))
        if "new" in got and "old" in got:
            a, b = DATE.sub("<DATE>", got["new"][1]), DATE.sub("<DATE>", got["old"][1])
            if a != b or got["new"][0] != got["old"][0]:
                la, lb = a.split("\r\n"), b.split("\r\n")
                diff = [(o, nw) for o, nw in zip(lb, la) if o != nw]
                unexplained = len(la) != len(lb) or any(not on_half(o, nw, ex) for o, nw in diff)
                printed_diff.append((c["id"], got["old"][0], got["new"][0], diff[:6], len(la) != len(lb), unexplained))
    with open(OUT, "w") as f:
        f.write("# written by tools/oracles/maxacct2_pinned.py --cases %d --seed %d\n" % (args.cases, args.seed))
        f.write("# exact p-values: P=0 unpinned, P>0 pinned at the observed S[P]\n")
        f.write("\n".join(lines) + "\n")
    print("cases: %d, printed values compared: %d" % (len(cases), compared))
    print("exact values on a rounding half: %d %s" % (len(halves), halves[:10]))
    print("printed values that differ from the exact ones: %d" % len(faults))
    for x in faults:
        print("  " + x)
    if args.new and args.old:
        print("cases whose new and old results files differ (dates masked): %d" % len(printed_diff))
        for cid, rco, rcn, diff, lens, _ in printed_diff:
            print("  case %d (exit old %d new %d)%s" % (cid, rco, rcn, " line counts differ" if lens else ""))
            for o, nw in diff:
                print("    old: %s\n    new: %s" % (o, nw))
        print("of which not a printing of an exact value on a rounding half: %d" % sum(d[5] for d in printed_diff))
    print("work folder: %s" % work)
    return 1 if faults or printed_diff else 0


if __name__ == "__main__":
    sys.exit(main())
