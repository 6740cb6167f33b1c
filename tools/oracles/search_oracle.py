#!/usr/bin/python3
"""Expected clustering, dendrogram, search and summary sections of tessaly reports.

An independent model of a run with orthogonal contrasts: the distances come from the pooled row
profiles (weight R_a R_b / (R_a + R_b) times the chi-squared distance of the profiles), the
clustering is an exhaustive search over all pairs of current groups, every largest root is the
largest squared singular value of the standardized residuals (numpy), and each p-value is either
exact (one dimension: the chi-squared tail; two-row tables through R's chisq.test, see
search_chisq.R) or a Monte Carlo estimate of the largest-root tail of a Wishart matrix. A
significance decision is only taken where the reference p-value is clearly on one side of ALPHA.
The program's largest-root tail is compared with the simulated one to 5 standard errors plus 1 %.

Writes tests/e2e/tessaly_search/expected/<case>.expected: the lines of the clustering, search and
summary sections in order, without the lines of the largest-root test itself (matrices,
eigenvalues, vectors, plotting table). In result lines the p-value is written {value~tol}
(absolute tolerance) or {value~tolr} (relative tolerance).

Run from the repository root: /usr/bin/python3 tools/oracles/search_oracle.py
"""
import os
import subprocess
import tempfile

import numpy as np
from scipy.stats import chi2

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
E2E = os.path.join(ROOT, "tests", "e2e", "tessaly_search")
MC_SAMPLES = 1_000_000


def read_table(path):
    with open(path) as f:
        tokens = f.read().split("\n")
    head = tokens[0].split()
    n, m, alpha = int(head[0]), int(head[1]), float(head[4])
    assert int(head[3]) == 0, "orthogonal contrasts only"
    rows = [list(map(float, line.split()[:m])) for line in tokens[1:1 + n]]
    return np.array(rows), alpha


def read_switches(path):
    with open(path) as f:
        lines = f.read().split("\n")
    return [lines[i][:1] not in ("0", " ", "") for i in range(5)]


def ward(t, a, b):
    c = t.sum(0)
    T = t.sum()
    ra, rb = t[a].sum(), t[b].sum()
    pa, pb = t[a].sum(0) / ra, t[b].sum(0) / rb
    return ra * rb / (ra + rb) * float(np.sum(T / c * (pa - pb) ** 2))


def largest_root(t):
    e = np.outer(t.sum(1), t.sum(0)) / t.sum()
    return float(np.linalg.svd((t - e) / np.sqrt(e), compute_uv=False)[0] ** 2)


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

    def reference(self, x, nref, nc, table):
        p, nu = min(nref - 1, nc - 1), max(nref - 1, nc - 1)
        rec = {"x": x}
        if nref == 2:  # a two-row table tested on its own: Pearson's test
            rec.update(value=chi2.sf(x, nu), tol="1e-7r")
            self.two_row.append((table, rec))
        elif p == 1:
            rec.update(value=chi2.sf(x, nu), tol="1e-7r")
        else:
            v = self.tail(nu, p, x)
            sigma = np.sqrt(max(v * (1 - v), 1.0 / MC_SAMPLES) / MC_SAMPLES)
            # the program's series for the largest-root tail agrees with simulation to about 1 %
            rec.update(value=v, tol="%.1e" % (max(5 * sigma, 1e-4) + 0.01 * v))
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
    def __init__(self, pvalues, alpha):
        self.lines = []  # str, or ("result", prefix, record, suffix)
        self.pv = pvalues
        self.alpha = alpha

    def add(self, *lines):
        self.lines.extend(lines)

    def result(self, root, nref, nc, table, label=""):
        rec = self.pv.reference(root, nref, nc, table)
        self.lines.append(("result", root, rec, " by %sWishart(%d,%d)" % (label, nref - 1, nc - 1)))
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


def cluster(t, labels, detailed, rep):
    """Agglomerative clustering; returns the merge list [(a, b, d)] (indices from 1)."""
    n = len(t)
    groups = {i: [i] for i in range(1, n + 1)}
    dist = lambda a, b: ward(t, [i - 1 for i in groups[a]], [i - 1 for i in groups[b]])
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


def simulate(table, alpha, switches):
    pv = PValues()
    rep = Report(pv, alpha)
    n0, m0 = table.shape
    root0 = largest_root(table)
    rows, cols = list(range(1, n0 + 1)), list(range(1, m0 + 1))
    final = {}
    while True:
        t = table[np.ix_([r - 1 for r in rows], [c - 1 for c in cols])]
        n, m = t.shape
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
            rec = rep.result(largest_root(pooled), n, m, pooled)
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
                    rec = rep.result(largest_root(sub), len(g), sub.shape[1], sub)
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
    root = largest_root(pooled)
    rep.add(" Largest root (Summary, Original) = (%s,  %s)" % (dtoa(root, 13, 3), dtoa(root0, 13, 3)), "",
            " Relative contribution (%) = " + dtoa(root / root0 * 100.0, 8, 2), "", " ## End of summary ##", "")
    pv.resolve_with_r()
    return rep.render()


def main():
    data = os.path.join(E2E, "data")
    os.makedirs(os.path.join(E2E, "expected"), exist_ok=True)
    for case in sorted(os.listdir(data)):
        folder = os.path.join(data, case, "DAT")
        tables = [f for f in os.listdir(folder) if f.upper().endswith(".DAT")]
        if len(tables) != 1 or case.startswith("cp_"):
            continue
        table, alpha = read_table(os.path.join(folder, tables[0]))
        lines = simulate(table, alpha, read_switches(os.path.join(folder, "PRINT.PAR")))
        with open(os.path.join(E2E, "expected", case + ".expected"), "w") as f:
            f.write("\n".join(lines) + "\n")
        print(case, len(lines), "lines")


if __name__ == "__main__":
    main()
