#!/usr/bin/python3
"""Exact p-values of the wide-gap six rows (positions 1, 2, 1000000, 1000001, 2000000, 2000001,
counts 2 1 3 1 3 0, trials 2 2 4 2 3 4) for the max acc. t2 programs, by enumeration of every count
vector with the observed total and position-weighted sum (maxacct2_pinned.exact_case): the three
p-values of the test (P = 0; every variance is positive, so jovane/nettary and istrel/fennick agree
there) and the pinned ones of P = 1..4, as exact fractions and rounded to 6 decimals.
Writes tools/oracles/widegap_exact.txt.

Run: /usr/bin/python3 tools/oracles/widegap_exact.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from maxacct2_pinned import exact_case, six  # noqa: E402

X = [1, 2, 1000000, 1000001, 2000000, 2000001]
Y = [2, 1, 3, 1, 3, 0]
N = [2, 2, 4, 2, 3, 4]


def main():
    lines = []
    for binomial in (True, False):
        r = exact_case(X, Y, N if binomial else [0] * len(X), binomial)
        model = "binomial" if binomial else "poisson"
        for P in sorted(r["p"]):
            for f in ("concave", "convex", "two-tailed"):
                q = r["p"][P][f]
                v, half = six(q)
                lines.append(f"{model} P={P} {f} {q} {float(v):.6f}{' half' if half else ''}")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "widegap_exact.txt")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
