#!/usr/bin/python3
"""Reference values for the goodness-of-fit test and the row distances of tessaly's main program.

Computed with numpy/scipy independently of the C++ code:
- orthogonal contrasts: the roots are the squared singular values of the standardized residuals
  (O - E) / sqrt(E); their sum is Pearson's X^2 (scipy.stats.chi2_contingency, no correction);
- a two-row table: the p-value is the chi-squared upper tail of the largest root with M - 1 df;
- change-point contrasts: roots of W = H Z', H built here from its definition (first k columns
  pooled against the rest, each row scaled to unit length, orthogonal to sqrt(column totals));
- row distances, orthogonal contrasts: (1/(1/R_a + 1/R_b)) * sum_j T/C_j (p_a(j) - p_b(j))^2,
  the chi-squared distance between two row profiles; change-point: the same through H.

Output: tessaly/MainProc/testdata/gof_oracle.txt (run: /usr/bin/python3 tools/oracles/mainproc_gof.py).
"""
import os

import numpy as np
from scipy import stats

TABLES = {
    # Fisher (1940), eye colour by hair colour, Caithness.
    "caith": [[326, 38, 241, 110, 3], [688, 116, 584, 188, 4], [343, 84, 909, 412, 26],
              [98, 48, 403, 681, 85]],
    # Snee (1974), hair colour by eye colour.
    "haireye": [[68, 20, 15, 5], [119, 84, 54, 29], [26, 17, 14, 14], [7, 94, 10, 16]],
    # Two rows: p-value is a chi-squared tail.
    "tworow": [[12, 7, 3, 9], [5, 11, 8, 2]],
    # Fewer rows than contrasts (N < M - 1), with fractional counts.
    "wide": [[3.5, 1, 4, 1, 5, 9], [2, 6, 5, 3, 5, 8.25]],
    # More rows than columns.
    "tall": [[10, 2], [4, 9], [7, 7], [1, 12], [6, 3]],
}


def change_point(c):
    m = len(c)
    s = c.sum()
    h = np.zeros((m - 1, m))
    for k in range(1, m):
        left, right = c[:k].sum(), s - c[:k].sum()
        v = np.concatenate([np.sqrt(c[:k]) / left, -np.sqrt(c[k:]) / right])
        h[k - 1] = v / np.linalg.norm(v)
    return h


def main():
    out = []
    for name, rows in TABLES.items():
        o = np.array(rows, dtype=float)
        n, m = o.shape
        r, c, t = o.sum(1), o.sum(0), o.sum()
        e = np.outer(r, c) / t
        resid = (o - e) / np.sqrt(e)
        sv = np.linalg.svd(resid, compute_uv=False)
        roots0 = np.zeros(m - 1)
        k = min(len(sv), m - 1)
        roots0[:k] = sv[:k] ** 2
        x2 = stats.chi2_contingency(o, correction=False)[0]
        z = o / np.sqrt(e)
        h = change_point(c)
        w1 = h @ z.T
        sv1 = np.linalg.svd(w1, compute_uv=False)
        roots1 = np.zeros(m - 1)
        roots1[:len(sv1)] = sv1 ** 2
        prof = o / r[:, None]
        d0, d1 = [], []
        for i in range(n):
            for j in range(i + 1, n):
                wgt = 1.0 / (1.0 / r[i] + 1.0 / r[j])
                d0.append(wgt * np.sum(t / c * (prof[i] - prof[j]) ** 2))
                v = np.sqrt(wgt) * np.sqrt(t / c) * (prof[i] - prof[j])
                d1.append(np.sum((h @ v) ** 2))
        # Plotting coordinates (orthogonal contrasts): the first two left singular vectors of
        # the residuals, each scaled by its singular value (sign arbitrary).
        u, svu, _ = np.linalg.svd(resid)
        coords = []
        for k in range(2):
            if k < min(n, m - 1) and svu[k] > 1e-9 * svu[0]:
                coords.append(svu[k] * u[:, k])
            else:
                coords.append(np.zeros(n))
        out.append(f"case {name} {n} {m}")
        for row in o:
            out.append("row " + " ".join(repr(float(x)) for x in row))
        out.append("roots0 " + " ".join(f"{x:.17g}" for x in roots0))
        out.append(f"pearson {x2:.17g}")
        out.append("roots1 " + " ".join(f"{x:.17g}" for x in roots1))
        out.append("dist0 " + " ".join(f"{x:.17g}" for x in d0))
        out.append("dist1 " + " ".join(f"{x:.17g}" for x in d1))
        out.append("coordx " + " ".join(f"{x:.17g}" for x in coords[0]))
        out.append("coordy " + " ".join(f"{x:.17g}" for x in coords[1]))
        if n == 2:
            out.append(f"p2row {stats.chi2.sf(roots0[0], m - 1):.17g}")
        out.append("end")
    path = os.path.join(os.path.dirname(__file__), "..", "..", "tessaly", "MainProc", "testdata",
                        "gof_oracle.txt")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
