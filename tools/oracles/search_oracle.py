#!/usr/bin/python3
"""Expected reports of whole tessaly runs, but for the largest-root tests' own blocks.

An independent model of a run with either contrast type (largest_root.py): the distances come
from the pooled row profiles (weight R_a R_b / (R_a + R_b) times the chi-squared distance of the
profiles for orthogonal contrasts, times the cumulative chi-squared distance for change-point
contrasts), the clustering is an exhaustive search over all pairs of current groups, every
largest root is the largest squared singular value of W = H Z' (numpy), and each p-value is:
- orthogonal contrasts: exact where there is one dimension (the chi-squared tail; two-row
  tables through R's chisq.test, see search_chisq.R), otherwise the series of chi-squared tails
  of largest_root.py (mpmath), which this script checks against a Monte Carlo estimate of the
  largest-root tail of a Wishart matrix (to 5 standard errors plus 1 % where the series is
  below 0.3; above, where the series is not meant to be close, both are printed);
- change-point contrasts: the two-moment approximation of largest_root.py (numpy's eigenvalues
  of the Gram matrix, the moments and the Wilson-Hilferty tail with mpmath), to the accuracy of
  the program's polynomial normal tail.
A significance decision is only taken where the reference p-value is clearly on one side of ALPHA.

Writes tests/e2e/tessaly_search/expected/<case>.expected: every line of the report in order
(banner, data sections, goodness of fit, clustering, dendrogram, search, summary, closing banner)
except the blocks that a largest-root test writes besides its eigenvalues (the matrices W, W'
and W'W, the singular vectors and the plotting table, whose signs are the decomposition's
choice). In result lines the p-value is written {value~tol} (absolute tolerance) or {value~tolr}
(relative tolerance).

The random tables (cases rand_* and cp_rand_*) are drawn here with fixed seeds and written to
tests/e2e/tessaly_search/data/ before the cases are modelled.

Run from the repository root: /usr/bin/python3 tools/oracles/search_oracle.py
"""
import os
import subprocess
import tempfile

import numpy as np
from scipy.stats import chi2

import largest_root as lr

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
E2E = os.path.join(ROOT, "tests", "e2e", "tessaly_search")
MC_SAMPLES = 1_000_000
BANNER = " ### Row-wise multiple comparisons for a two-way contingency table ###"
CLOSING = " ### End of row-wise multiple comparisons for a two-way contingency table ###"


def read_table(path):
    with open(path) as f:
        tokens = f.read().split("\n")
    head = tokens[0].split()
    n, m, ctype, alpha = int(head[0]), int(head[1]), int(head[3]), float(head[4])
    assert ctype in (0, 1)
    rows = [list(map(float, line.split()[:m])) for line in tokens[1:1 + n]]
    return np.array(rows), ctype, alpha


def read_switches(path):
    with open(path) as f:
        lines = f.read().split("\n")
    return [lines[i][:1] not in ("0", " ", "") for i in range(5)]


def orthogonal_contrasts(c):
    """Contrast k: the first k columns pooled against column k + 1, scaled to unit length."""
    m = len(c)
    h = np.zeros((m - 1, m))
    for k in range(1, m):
        v = np.zeros(m)
        v[:k] = np.sqrt(c[:k]) / c[:k].sum()
        v[k] = -1.0 / np.sqrt(c[k])
        h[k - 1] = v / np.linalg.norm(v)
    return h


class PValues:
    """Reference p-values of the largest root X with NREF rows and NC columns."""

    def __init__(self):
        self.rng = np.random.default_rng(20261215)
        self.samples = {}
        self.two_row = []  # (table, record) for R

    def tail(self, nu, p, x):
        key = (nu, p)
        if key not in self.samples:
            out = []
            for _ in range(MC_SAMPLES // 50_000):
                X = self.rng.standard_normal((50_000, nu, p))
                W = np.einsum("nij,nik->njk", X, X)
                out.append(np.linalg.eigvalsh(W)[:, -1])
            self.samples[key] = np.sort(np.concatenate(out))
        s = self.samples[key]
        return 1.0 - np.searchsorted(s, x, side="right") / len(s)

    def reference(self, x, nref, table, ctype):
        nc = table.shape[1]
        p, nu = min(nref - 1, nc - 1), max(nref - 1, nc - 1)
        rec = {"x": x}
        if ctype == 1:
            rec.update(value=lr.change_point_tail(table.sum(0), nref, x), tol="%.1e" % lr.CHANGE_POINT_TOLERANCE)
        elif nref == 2:  # a two-row table tested on its own: Pearson's test
            rec.update(value=chi2.sf(x, nu), tol="1e-7r")
            self.two_row.append((table, rec))
        elif p == 1:
            rec.update(value=chi2.sf(x, nu), tol="1e-7r")
        else:
            # The series of chi-squared tails (mpmath), kept within the exact bounds; in its upper
            # tail it agrees with the simulated distribution of the largest root to about 1 %.
            v = lr.orthogonal_tail(nref, nc, x)
            mc = self.tail(nu, p, x)
            sigma = np.sqrt(max(mc * (1 - mc), 1.0 / MC_SAMPLES) / MC_SAMPLES)
            if v < 0.3:
                assert abs(v - mc) <= 5 * sigma + 1e-4 + 0.01 * mc, (x, nref, nc, v, mc)
            else:
                print("  series %.4g, simulation %.4g (x = %.4g, Wishart(%d,%d))" % (v, mc, x, nref - 1, nc - 1))
            rec.update(value=v, tol="%.1e" % (1e-9 * v + 1e-15))
        return rec

    def resolve_with_r(self):
        if not self.two_row:
            return
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            for table, _ in self.two_row:
                f.write(" ".join([str(table.shape[1])] + ["%.17g" % v for v in table.ravel()]) + "\n")
            name = f.name
        out = subprocess.run(["/usr/bin/Rscript", os.path.join(ROOT, "tools", "oracles", "search_chisq.R"), name],
                             check=True, capture_output=True, text=True).stdout.split("\n")
        os.unlink(name)
        for (table, rec), line in zip(self.two_row, out):
            stat, pv = map(float, line.split())
            assert abs(stat - rec["x"]) <= 1e-9 * (1 + stat), (stat, rec["x"])
            rec["value"] = pv


def dtoa(x, w, d):
    s = "%*.*f" % (w, d, x)
    return "*" * w if len(s) > w else s


def itoa(n, w):
    s = "%*d" % (w, n)
    return "*" * w if len(s) > w else s


class Report:
    def __init__(self, pvalues, alpha, ctype):
        self.lines = []  # str, or ("result", root, record, suffix)
        self.pv = pvalues
        self.alpha = alpha
        self.ctype = ctype
        self.label = "Non-orthogonal " if ctype == 1 else ""

    def add(self, *lines):
        self.lines.extend(lines)

    def eigenvalues(self, table):
        ev = lr.roots(table, self.ctype)
        self.add(" Squared singular values of W' (Eigen values of W'W) =",
                 "".join(dtoa(x, 10, 3) + "   " for x in ev), "")
        return float(ev[0])

    def test(self, table, nref):
        """A largest-root test: its eigenvalue lines and its result line; returns the record."""
        root = self.eigenvalues(table)
        rec = self.pv.reference(root, nref, table, self.ctype)
        self.lines.append(("result", root, rec,
                           " by %sWishart(%d,%d)" % (self.label, nref - 1, table.shape[1] - 1)))
        return rec

    def render(self):
        out = []
        for line in self.lines:
            if isinstance(line, str):
                out.append(line)
                continue
            _, root, rec, suffix = line
            sig = self.significant(rec)
            out.append(" Largest root = %s%s   p = {%.12g~%s}%s" % (dtoa(root, 13, 3), "*" if sig else " ",
                                                                  rec["value"], rec["tol"], suffix))
        return out

    def significant(self, rec):
        v, tol = rec["value"], rec["tol"]
        margin = float(tol[:-1]) * v if tol.endswith("r") else float(tol)
        assert abs(v - self.alpha) > 3 * margin + 1e-3, "p-value too close to ALPHA: %r" % rec
        return v <= self.alpha


def data_section(t, rows, cols, first, show_contrasts, rep):
    """The table, its contrast matrix and its row distances."""
    n, m = t.shape
    rep.add(" ## %s data ##   [N = %d,  M = %d]" % ("Basic" if first else "Reshuffled", n, m), "",
            "     " + "".join(itoa(c, 10) for c in cols), "-" * (10 * m + 5))
    for i in range(n):
        rep.add(itoa(rows[i], 5) + "".join(dtoa(x, 10, 1) for x in t[i]))
    rep.add("")
    if show_contrasts:
        c = t.sum(0)
        h = orthogonal_contrasts(c) if rep.ctype == 0 else lr.change_point_contrasts(c)
        rep.add(" Orthogonal type contrast matrix" if rep.ctype == 0 else " Change-point type contrast matrix", "")
        for k in range(m - 1):
            rep.add("".join(dtoa(x, 10, 3) for x in h[k]))
        rep.add("")
    rep.add(" Chi-squared distance between the two rows", "",
            "     " + "".join(itoa(r, 10) for r in rows[1:]), "-" * (10 * (n - 1) + 5))
    for a in range(n - 1):
        rep.add(itoa(rows[a], 5) + " " * 10 * a +
                "".join(dtoa(lr.distance(t, [a], [b], rep.ctype), 10, 3) for b in range(a + 1, n)))
    rep.add("", " ## End of %s data ##" % ("basic" if first else "reshuffled"), "")


def cluster(t, labels, detailed, rep):
    """Agglomerative clustering; returns the merge list [(a, b, d)] (indices from 1)."""
    n = len(t)
    groups = {i: [i] for i in range(1, n + 1)}
    dist = lambda a, b: lr.distance(t, [i - 1 for i in groups[a]], [i - 1 for i in groups[b]], rep.ctype)
    rep.add(" ## Clustering process based on valtor's chi-squared dsitance ##", "")
    if not detailed:
        rep.add(" Step   Min.distance   Merged clusters   Renumbering", "")
    merges = []
    for s in range(1, n):
        best = None
        for a in sorted(groups):
            for b in sorted(groups):
                if b > a:
                    d = dist(a, b)
                    if best is None or d < best[0]:
                        best = (d, a, b)
        d, a, b = best
        la, lb = labels[a - 1], labels[b - 1]
        show = detailed and s <= n - 2
        if not detailed:
            rep.add(itoa(s, 3) + " >     " + dtoa(d, 8, 3) + " " + itoa(la, 5) + "  &" + itoa(lb, 5) + "  ----> " + itoa(la, 5))
        elif show:
            rep.add(" # Step %d: Merging clusters up to K = %d and the resulting distance table #" % (s, n - s + 1), "",
                    " Minimum distance = %s  (%d vs. %d)" % (dtoa(d, 8, 3), la, lb), "",
                    " Merging  G[%d]  &  G[%d]  ---->  G[%d]" % (la, lb, la), "")
        groups[a] = groups[a] + groups.pop(b)
        merges.append((a, b, d))
        if show:
            for k in sorted(groups):
                rep.add(" G[%d] = " % labels[k - 1] + "".join("%d " % labels[i - 1] for i in groups[k]))
            rep.add("")
            act = sorted(groups)
            cells = n - 1
            rep.add("     " + "".join(itoa(labels[c - 1], 10) for c in act[1:]) + " " * 10 * (cells - len(act) + 1))
            rep.add("-" * (10 * (len(act) - 1) + 5))
            for r in range(len(act) - 1):
                rep.add(itoa(labels[act[r] - 1], 5) + " " * 10 * r +
                        "".join(dtoa(dist(act[r], act[q]), 10, 3) for q in range(r + 1, len(act))) +
                        " " * 10 * (cells - len(act) + 1))
            rep.add("", " # End of step %d #" % s, "")
    rep.add("")
    return merges


def dendrogram(merges, labels, rep):
    n = len(merges) + 1
    order, height, crit = [merges[-1][0], merges[-1][1]], [n, n - 1], [0.0, merges[-1][2]]
    for s in range(n - 2, 0, -1):
        a, b, d = merges[s - 1]
        j = order.index(a)
        order.insert(j + 1, b)
        height.insert(j + 1, s)
        crit.insert(j + 1, d)
    side = 3 * n
    pic = [[" "] * side for _ in range(side)]
    top = [3 * (n - h) + 1 for h in height]
    for p in range(1, n + 1):
        t = top[p - 1]
        for line in range(t, side + 1):
            pic[line - 1][3 * p - 1] = "|"
        c = 3 * p
        while c >= 3 and top[(c + 2) // 3 - 1] >= t:
            pic[t - 1][c - 1] = "-"
            c -= 1
    for r in range(1, side + 1):
        text = "".join(pic[r - 1])
        if r % 3 == 1 and r >= 4:
            level = n - (r - 1) // 3
            rep.add(dtoa(crit[height.index(level)], 12, 2) + "  " + text)
        else:
            rep.add(" " * 14 + text)
    rep.add("", " " * 14 + "".join(itoa(labels[i - 1], 3) for i in order))
    rep.add("", " ## End of clustering process ##", "")


def partition(merges, n, L):
    groups = {i: [i] for i in range(1, n + 1)}
    for a, b, _ in merges[:L]:
        groups[a] = groups[a] + groups.pop(b)
    return groups


def simulate(table, ctype, alpha, switches):
    pv = PValues()
    rep = Report(pv, alpha, ctype)
    n0, m0 = table.shape
    rows, cols = list(range(1, n0 + 1)), list(range(1, m0 + 1))
    rep.add(BANNER, "")
    data_section(table, rows, cols, True, switches[0], rep)
    rep.add(" ## Goodness of fit test for independence by largest root of %sWishart matrix ##" % rep.label, "")
    rec = rep.test(table, n0)
    rep.add("", " ## End of goodness of fit test ##", "")
    assert rep.significant(rec), "these cases reject independence"
    root0 = rec["x"]
    final = {}
    first = True
    while True:
        t = table[np.ix_([r - 1 for r in rows], [c - 1 for c in cols])]
        n, m = t.shape
        if not first:
            data_section(t, rows, cols, False, switches[0], rep)
        first = False
        merges = cluster(t, rows, switches[1], rep)
        dendrogram(merges, rows, rep)
        rep.add(" ## Search for a significant classification with a stopping rule ##", "")
        decision, flagged, last_sig = None, set(), 0
        for K in range(2, n + 1):
            groups = partition(merges, n, n - K)
            rep.add(" K = %d" % K, "")
            for k in sorted(groups):
                rep.add(" G[%d] = " % rows[k - 1] + "".join("%d " % rows[i - 1] for i in groups[k]))
            rep.add("", " # Testing the between variation by the generalized chi-squared distance #", "")
            pooled = np.array([t[[i - 1 for i in groups[k]]].sum(0) for k in sorted(groups)])
            rec = rep.test(pooled, n)
            rep.add("", " # End of between test #", "")
            if not rep.significant(rec):
                continue
            last_sig = K
            flagged, S = set(), 0
            for k in sorted(groups):
                g = groups[k]
                if len(g) < 2:
                    continue
                name = rows[k - 1]
                rep.add(" # Testing the variation within cluster G[%d] by the largest root #" % name, "")
                sub = t[[i - 1 for i in g]]
                sub = sub[:, sub.sum(0) > 0]
                sig = False
                if sub.shape[1] >= 2:
                    rec = rep.test(sub, len(g))
                    rep.add("")
                    sig = rep.significant(rec)
                if sig:
                    S += 1
                    flagged |= set(g)
                status = ("is reshuffled." if sig else "is fixed.").ljust(20)
                rep.add(" G[%d] = " % name + "".join("%d " % rows[i - 1] for i in g) + "  " + status, "",
                        " # End of within test for G[%d] #" % name, "")
            if S == 0:
                decision = "final"
            elif S < K:
                decision = "reshuffle"
            if decision:
                break
        rep.add(" ## End of search for a significant classification ##", "")
        if decision is None:
            groups = partition(merges, n, n - (last_sig or n))
            decision, flagged = "final", set()
        for k, g in groups.items():
            if k not in flagged:
                final[rows[k - 1]] = [rows[i - 1] for i in g]
        if decision == "final":
            break
        keep = sorted(flagged)
        sub = t[[i - 1 for i in keep]]
        cols = [c for c, s in zip(cols, sub.sum(0)) if s > 0]
        rows = [rows[i - 1] for i in keep]
    rep.add(" ## Summary of classifications and relative contribution (%) ##", "")
    for r in sorted(final):
        rep.add(" G[%d] = " % r + "".join("%d " % i for i in final[r]))
    rep.add("")
    assert sorted(i for g in final.values() for i in g) == list(range(1, n0 + 1))
    pooled = np.array([table[[i - 1 for i in final[r]]].sum(0) for r in sorted(final)])
    assert pooled.sum() == table.sum()
    root = rep.eigenvalues(pooled)  # the summary's p-value is not reported
    rep.add(" Largest root (Summary, Original) = (%s,  %s)" % (dtoa(root, 13, 3), dtoa(root0, 13, 3)), "",
            " Relative contribution (%) = " + dtoa(root / root0 * 100.0, 8, 2), "", " ## End of summary ##", "",
            CLOSING)
    pv.resolve_with_r()
    return rep.render()


# Random tables: each row drawn around one of three profiles, so that the search has groups to
# find. (name, seed, rows, columns, contrast type, print switches)
RANDOM_CASES = [
    ("rand_tall", 11, 9, 4, 0, "1\n1\n0\n0\n1\n"),
    ("rand_wide", 12, 4, 8, 0, "0\n0\n0\n0\n0\n"),
    ("cp_rand_tall", 13, 10, 4, 1, "1\n1\n1\n1\n1\n"),
    ("cp_rand_wide", 14, 4, 9, 1, "0\n0\n0\n0\n0\n"),
]


def write_random_cases():
    for name, seed, n, m, ctype, switches in RANDOM_CASES:
        rng = np.random.default_rng(seed)
        profiles = rng.dirichlet(np.full(m, 1.0), size=3)
        t = np.array([rng.poisson(profiles[rng.integers(0, 3)] * rng.integers(20, 120)) for _ in range(n)])
        t[:, 0] += t.sum(1) == 0  # no empty row
        t[0] += t.sum(0) == 0     # no empty column
        folder = os.path.join(E2E, "data", name, "DAT")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "RANDOM.DAT"), "w") as f:
            f.write("%d %d 0 %d 0.05   random table, seed %d\n" % (n, m, ctype, seed))
            for row in t:
                f.write(" ".join("%3d" % x for x in row) + "\n")
        with open(os.path.join(folder, "PRINT.PAR"), "w") as f:
            f.write(switches)


def main():
    write_random_cases()
    data = os.path.join(E2E, "data")
    os.makedirs(os.path.join(E2E, "expected"), exist_ok=True)
    for case in sorted(os.listdir(data)):
        folder = os.path.join(data, case, "DAT")
        tables = [f for f in os.listdir(folder) if f.upper().endswith(".DAT")]
        if len(tables) != 1:
            continue
        table, ctype, alpha = read_table(os.path.join(folder, tables[0]))
        lines = simulate(table, ctype, alpha, read_switches(os.path.join(folder, "PRINT.PAR")))
        with open(os.path.join(E2E, "expected", case + ".expected"), "w") as f:
            f.write("\n".join(lines) + "\n")
        print(case, len(lines), "lines")


if __name__ == "__main__":
    main()
