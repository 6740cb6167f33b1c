#!/usr/bin/python3
"""Reference values for the goodness-of-fit test and the row distances of tessaly's main program.

Computed with numpy/scipy independently of the C++ code:
- orthogonal contrasts: the roots are the squared singular values of the standardized residuals
  (O - E) / sqrt(E); their sum is Pearson's X^2 (scipy.stats.chi2_contingency, no correction);
- a two-row table: the p-value is the chi-squared upper tail of the largest root with M - 1 df;
- change-point contrasts: roots of W = H Z', H built here from its definition (first k columns
  pooled against the rest, each row scaled to unit length, orthogonal to sqrt(column totals));
- row distances, orthogonal contrasts: (1/(1/R_a + 1/R_b)) * sum_j T/C_j (p_a(j) - p_b(j))^2,
  the chi-squared distance between two row profiles; change-point: the same through H;
- p-values of the largest root for both contrast types and three values of NREF (the table's
  own number of rows, one and three more, as in between tests), by largest_root.py: the orthogonal
  series with mpmath, the change-point two-moment approximation from numpy's eigenvalues of the
  Gram matrix (lines "pvalue <type> <NREF> <p>").

Output: tessaly/MainProc/testdata/gof_oracle.txt (run: /usr/bin/python3 tools/oracles/mainproc_gof.py).
"""
import os

import numpy as np
from scipy import stats

from largest_root import change_point_contrasts as change_point
from largest_root import p_value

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
    # Glass (1954), occupational status of fathers and sons (Goodman 1979).
    "occstat": [[50, 19, 26, 8, 7, 11, 6, 2], [16, 40, 34, 18, 11, 20, 8, 3],
                [12, 35, 65, 66, 35, 88, 23, 21], [11, 20, 58, 110, 40, 183, 64, 32],
                [2, 8, 12, 23, 25, 46, 28, 12], [12, 28, 102, 162, 90, 554, 230, 177],
                [0, 6, 19, 40, 21, 158, 143, 71], [0, 3, 14, 32, 15, 126, 91, 106]],
    # Two rows, three columns (the change-point goodness-of-fit test of hdiss_test.cpp).
    "twobythree": [[12, 7, 3], [5, 11, 8]],
    # The between test of halgo_test.cpp's change-point search: rows 1 + 2 and row 3 of
    # (16, 10, 6), (10, 16, 6), (6, 8, 18), tested with NREF = 3.
    "pooledcp": [[26, 26, 12], [6, 8, 18]],
    # A weak association: p-values well inside (0, 1) for both contrast types.
    "weak": [[12, 10, 9, 11], [9, 12, 10, 8], [10, 9, 13, 12]],
}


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
        for ctype in (0, 1):
            for nref in (n, n + 1, n + 3):
                out.append(f"pvalue {ctype} {nref} {p_value(o, ctype, nref):.17g}")
        out.append("end")
    path = os.path.join(os.path.dirname(__file__), "..", "..", "tessaly", "MainProc", "testdata",
                        "gof_oracle.txt")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
