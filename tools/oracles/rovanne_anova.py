#!/usr/bin/python3
"""Reference analyses for rovanne (unweighted-means two-way ANOVA of an unbalanced design).

For every data set below the script writes
  tests/e2e/rovanne/data/<name>.txt          the data file (i j y per line)
  tests/e2e/rovanne/expected/<name>.console  the expected console text of a run
  tests/e2e/rovanne/expected/<name>.csv      the expected results file (CRLF)
  console/rovanne/testdata/anova_reference.inc   the data sets and reference numbers for the unit tests

The numbers are recomputed from the mathematics in float64 (numpy/scipy), independently of the
program:
  - the error sum of squares is the residual sum of squares of the full two-way model fitted by
    least squares (numpy.linalg.lstsq), not a sum about cell means;
  - the type III sums of squares with sum-to-zero contrasts are differences of residual sums of
    squares of least-squares fits (the full model against the full model without the columns of
    one term). For a factor with two levels the unweighted-means sum of squares equals its type
    III sum of squares (a one-degree-of-freedom contrast of the unweighted cell means), and in a
    balanced design every unweighted-means sum of squares equals the ordinary one; the script
    asserts both and the unit tests compare the program with these type III values;
  - the harmonic mean cell size is scipy.stats.hmean; the unweighted means are numpy means of the
    matrix of cell means; the p-values are scipy.stats.f.sf with the (adjusted) degrees of freedom;
  - the imbalance measures and adjusted degrees of freedom follow their definitions:
      SSS(n, x) = ((n-2)/n) sum x^2,
      IIS(a, b, D) = ((a-2)(b-2)/(ab)) sum D^2 + ((a-2)/a) sum R^2/b^2 + ((b-2)/b) sum C^2/a^2,
      d_i = mean_j(1/n_ij) - 1/m, e_j = mean_i(1/n_ij) - 1/m, D_ij = 1/n_ij - 1/m,
      df_A* = (a-1)(1 - SSS(a, d)/(SSS(a, d + 1/m) + 1/m^2)), and so on,
      lambda_A = m^2 SSS(a, d)/(a-1), lambda_B = m^2 SSS(b, e)/(b-1),
      lambda_AB = m^2 IIS(a, b, D)/((a-1)(b-1)).
Every printed number is checked to lie well away from a rounding tie at its printed decimals, so
that the program's 80-bit values print the same digits.

Run from the repository root:  /usr/bin/python3 tools/oracles/rovanne_anova.py
"""
import numpy as np
from scipy import stats

DATA = "tests/e2e/rovanne/data"
EXPECTED = "tests/e2e/rovanne/expected"
INC = "console/rovanne/testdata/anova_reference.inc"


def rounded_cells(rng, mu, counts, sd):
    """Records (i, j, y) with y rounded to three decimals, cell by cell, then shuffled; drawn
    again until no printed number lies near a rounding tie."""
    while True:
        recs = []
        for (i, j), n in np.ndenumerate(counts):
            for _ in range(n):
                recs.append((i + 1, j + 1, round(float(mu[i, j] + rng.normal(0, sd)), 3)))
        order = rng.permutation(len(recs))
        recs = [recs[k] for k in order]
        try:
            render(analyse(recs))
            return recs
        except TieError:
            pass


def datasets():
    sets = {}
    # 2 x 3, unbalanced (hand-made).
    sets["unb2x3"] = [(1, 1, 3.142), (1, 1, 4.217), (1, 2, 5.031), (1, 2, 6.308), (1, 2, 5.514),
                      (1, 3, 7.126), (2, 1, 2.047), (2, 1, 2.913), (2, 1, 3.362), (2, 2, 4.441),
                      (2, 3, 8.817), (2, 3, 9.176)]
    # 2 x 2, unbalanced: every term has one degree of freedom.
    sets["unb2x2"] = [(2, 2, 14.513), (1, 1, 10.207), (1, 2, 12.934), (2, 1, 9.821), (1, 1, 11.046),
                      (2, 2, 15.139), (1, 1, 9.718), (2, 2, 13.862), (1, 2, 13.427), (2, 2, 16.051)]
    rng = np.random.default_rng(20261215)
    # 3 x 2, balanced with 3 observations per cell.
    mu = np.array([[10.0, 12.0], [11.0, 15.0], [9.0, 10.5]])
    sets["bal3x2"] = rounded_cells(rng, mu, np.full((3, 2), 3), 1.5)
    # 3 x 4, unbalanced: imbalance measures and adjusted degrees of freedom below the plain ones.
    mu = np.array([[5.0, 6.0, 7.5, 6.0], [4.0, 6.5, 6.0, 8.0], [5.5, 5.0, 7.0, 9.0]])
    cnt = np.array([[2, 5, 3, 1], [4, 2, 6, 3], [1, 3, 2, 7]])
    sets["unb3x4"] = rounded_cells(rng, mu, cnt, 1.0)
    # 2 x 3 with 600 observations: large error degrees of freedom, huge F for B.
    mu = np.array([[20.0, 30.0, 45.0], [21.0, 31.0, 44.0]])
    cnt = np.array([[150, 80, 120], [60, 110, 80]])
    sets["large2x3"] = rounded_cells(rng, mu, cnt, 2.0)
    return sets


def sum_contrasts(levels, k):
    """Sum-to-zero contrast columns of a factor with k levels (levels 1..k)."""
    X = np.zeros((len(levels), k - 1))
    for r, l in enumerate(levels):
        if l < k:
            X[r, l - 1] = 1.0
        else:
            X[r, :] = -1.0
    return X


def rss(X, y):
    beta, *_ = np.linalg.lstsq(X, y, rcond=None)
    r = y - X @ beta
    return float(r @ r)


def type3(recs, a, b):
    i = np.array([r[0] for r in recs])
    j = np.array([r[1] for r in recs])
    y = np.array([r[2] for r in recs], dtype=float)
    XA, XB = sum_contrasts(i, a), sum_contrasts(j, b)
    XAB = np.column_stack([XA[:, p] * XB[:, q] for p in range(a - 1) for q in range(b - 1)])
    one = np.ones((len(y), 1))
    full = rss(np.hstack([one, XA, XB, XAB]), y)
    return {"A": rss(np.hstack([one, XB, XAB]), y) - full,
            "B": rss(np.hstack([one, XA, XAB]), y) - full,
            "AB": rss(np.hstack([one, XA, XB]), y) - full,
            "SSE": full}


def sss(x):
    n = len(x)
    return (n - 2) / n * float(np.sum(np.asarray(x) ** 2))


def iis(D):
    a, b = D.shape
    R, C = D.sum(axis=1), D.sum(axis=0)
    return ((a - 2) * (b - 2) / (a * b) * float(np.sum(D ** 2)) + (a - 2) / a * float(np.sum(R ** 2)) / b ** 2
            + (b - 2) / b * float(np.sum(C ** 2)) / a ** 2)


def analyse(recs):
    a = max(r[0] for r in recs)
    b = max(r[1] for r in recs)
    N = len(recs)
    n = np.zeros((a, b), dtype=int)
    s = np.zeros((a, b))
    for i, j, y in recs:
        n[i - 1, j - 1] += 1
        s[i - 1, j - 1] += y
    assert n.min() >= 1
    Y = s / n
    r, c, g = Y.mean(axis=1), Y.mean(axis=0), Y.mean()
    m = float(stats.hmean(n.flatten()))
    inv = 1.0 / n
    d, e, D = inv.mean(axis=1) - 1 / m, inv.mean(axis=0) - 1 / m, inv - 1 / m
    out = {"a": a, "b": b, "N": N, "n": n, "Y": Y, "r": r, "c": c, "mean_all": float(np.mean([t[2] for t in recs])),
           "m": m}
    out["lambda_a"] = m * m * sss(d) / (a - 1)
    out["lambda_b"] = m * m * sss(e) / (b - 1)
    out["lambda_ab"] = m * m * iis(D) / ((a - 1) * (b - 1))
    t3 = type3(recs, a, b)
    dfe = N - a * b
    src = {}
    src["A"] = {"ss": m * b * float(np.sum((r - g) ** 2)), "df": a - 1,
                "dfa": (a - 1) * (1 - sss(d) / (sss(d + 1 / m) + 1 / m ** 2))}
    src["B"] = {"ss": m * a * float(np.sum((c - g) ** 2)), "df": b - 1,
                "dfa": (b - 1) * (1 - sss(e) / (sss(e + 1 / m) + 1 / m ** 2))}
    src["AB"] = {"ss": m * float(np.sum((Y - r[:, None] - c[None, :] + g) ** 2)), "df": (a - 1) * (b - 1),
                 "dfa": (a - 1) * (b - 1) * (1 - iis(D) / (iis(inv) + 1 / m ** 2))}
    sse = t3["SSE"]
    mse = sse / dfe
    model = {"ss": sum(src[k]["ss"] for k in ("A", "B", "AB")), "df": a - 1 + b - 1 + (a - 1) * (b - 1),
             "dfa": sum(src[k]["dfa"] for k in ("A", "B", "AB"))}
    model["ms"] = model["ss"] / model["dfa"]
    for k in ("A", "B", "AB"):
        src[k]["ms"] = src[k]["ss"] / src[k]["df"]
    src["model"] = model
    for v in src.values():
        v["f"] = v["ms"] / mse
        v["p"] = float(stats.f.sf(v["f"], v["df"], dfe))
        v["pa"] = float(stats.f.sf(v["f"], v["dfa"], dfe))
    balanced = n.min() == n.max()
    # Identities that tie the unweighted-means analysis to the type III one.
    for k, levels in (("A", a), ("B", b)):
        if levels == 2 or balanced:
            assert abs(src[k]["ss"] - t3[k]) <= 1e-9 * max(1.0, t3[k]), (k, src[k]["ss"], t3[k])
    if (a == 2 and b == 2) or balanced:
        assert abs(src["AB"]["ss"] - t3["AB"]) <= 1e-9 * max(1.0, t3["AB"])
    if balanced:
        for k in ("A", "B", "AB"):
            assert abs(src[k]["dfa"] - src[k]["df"]) < 1e-12
        assert abs(out["lambda_a"]) + abs(out["lambda_b"]) + abs(out["lambda_ab"]) < 1e-12
    out.update(src=src, sse=sse, mse=mse, dfe=dfe, t3=t3)
    return out


class TieError(Exception):
    pass


def fixed(v, w, d):
    """Fixed point, width w, d decimals, no minus sign on a value that rounds to zero; checks that
    the value is not near a rounding tie."""
    scaled = abs(v) * 10 ** d
    frac = scaled - np.floor(scaled)
    if abs(frac - 0.5) <= 1e-7:
        raise TieError(f"{v!r} is near a rounding tie at {d} decimals")
    s = f"{v:.{d}f}"
    if s.startswith("-") and not any(ch in "123456789" for ch in s):
        s = s[1:]
    return s.rjust(w)


def integer(v, w):
    return str(v).rjust(w)


def render(x):
    con = ["Enter data file name : ", ""]
    csv = [""]
    con += ["m          " + fixed(x["m"], 12, 6), "lambda-a   " + fixed(x["lambda_a"], 12, 6),
            "lambda-b   " + fixed(x["lambda_b"], 12, 6), "lambda-ab  " + fixed(x["lambda_ab"], 12, 6), ""]
    csv += ["m,," + fixed(x["m"], 12, 6), "", "lambda-a,," + fixed(x["lambda_a"], 12, 6),
            "lambda-b,," + fixed(x["lambda_b"], 12, 6), "lambda-ab,," + fixed(x["lambda_ab"], 12, 6), ""]
    a, b = x["a"], x["b"]
    head = "".join("," + integer(j, 4) for j in range(1, b + 1))
    csv += ["cell counts :", head]
    for i in range(a):
        csv.append(integer(i + 1, 4) + "".join("," + integer(int(x["n"][i, j]), 4) for j in range(b)))
    csv += ["," * (b + 1) + integer(x["N"], 4), ""]
    csv += ["cell meanss :", head]
    for i in range(a):
        csv.append(integer(i + 1, 4) + "".join("," + fixed(x["Y"][i, j], 10, 2) for j in range(b))
                   + "," + fixed(x["r"][i], 10, 2))
    csv += ["".join("," + fixed(v, 10, 2) for v in x["c"]) + "," + fixed(x["mean_all"], 10, 2), ""]
    s = x["src"]

    def fields(v, sep, msd):
        return sep.join([fixed(v["ss"], 12, 2), fixed(v["ms"], 12, msd), fixed(v["f"], 12, 4),
                         fixed(v["dfa"], 12, 4), fixed(v["pa"], 12, 4)])

    con += ["source Partial SS       MS           F     df-adjusted    p-value", "-" * 66,
            "model" + fields(s["model"], "", 2), "",
            " A   " + fields(s["A"], "", 2), " B   " + fields(s["B"], "", 2), "A*B  " + fields(s["AB"], "", 2),
            " Se  " + fixed(x["sse"], 12, 2) + fixed(x["mse"], 12, 2) + " " * 10 + integer(x["dfe"], 12),
            "-" * 66, "", ]
    csv += ["source, Partial SS, MS, F, df-adjusted, p-value", "",
            "model," + fields(s["model"], ",", 2), "",
            " A   ," + fields(s["A"], ",", 5), " B   ," + fields(s["B"], ",", 5), "A*B  ," + fields(s["AB"], ",", 5),
            "", " Se  ," + fixed(x["sse"], 12, 2) + "," + fixed(x["mse"], 12, 5) + ",, " + integer(x["dfe"], 12), ""]
    # The prompt and the closing text have no line end: the first console "line" is the prompt
    # followed by the empty line the program writes after reading the name.
    console_text = con[0] + "\n" + "\n".join(con[2:]) + "\n" + "Hit Enter key!!"
    csv_text = "".join(line + "\r\n" for line in csv)
    return console_text, csv_text


def report(name, x):
    console_text, csv_text = render(x)
    with open(f"{EXPECTED}/{name}.console", "w", newline="") as f:
        f.write(console_text)
    with open(f"{EXPECTED}/{name}.csv", "w", newline="") as f:
        f.write(csv_text)


def ld(v):
    return f"{float(v):.17g}L"


def main():
    inc = ["// Written by tools/oracles/rovanne_anova.py: data sets and their reference analyses",
           "// (numpy least squares for the type III sums of squares, scipy for the F tails).", ""]
    for name, recs in datasets().items():
        with open(f"{DATA}/{name}.txt", "w", newline="") as f:
            f.write("".join(f"{i} {j} {y:.3f}\n" for i, j, y in recs))
        x = analyse(recs)
        report(name, x)
        s = x["src"]
        rec_text = ", ".join(f"{{{i}, {j}, {y:.3f}L}}" for i, j, y in recs)
        inc.append(f"{{\"{name}\", {x['a']}, {x['b']}, {{{rec_text}}},")
        inc.append(f"  /*m*/ {ld(x['m'])}, /*lambda*/ {{{ld(x['lambda_a'])}, {ld(x['lambda_b'])}, {ld(x['lambda_ab'])}}},")
        inc.append(f"  /*type III SS A, B, AB*/ {{{ld(x['t3']['A'])}, {ld(x['t3']['B'])}, {ld(x['t3']['AB'])}}},")
        inc.append(f"  /*SSE*/ {ld(x['sse'])}, /*dfe*/ {x['dfe']},")
        for k in ("model", "A", "B", "AB"):
            v = s[k]
            inc.append(f"  /*{k}: ss df df* f p p* */ {{{ld(v['ss'])}, {ld(v['df'])}, {ld(v['dfa'])}, {ld(v['f'])}, "
                       f"{ld(v['p'])}, {ld(v['pa'])}}},")
        inc.append("},")
    with open(INC, "w") as f:
        f.write("\n".join(inc) + "\n")


if __name__ == "__main__":
    main()
