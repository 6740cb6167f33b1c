#!/usr/bin/python3
"""Reference values for rovanne's F distribution and its special functions.

The F distribution function P(X <= F) with df1, df2 degrees of freedom is the regularized
incomplete beta function I_{df1 F/(df1 F + df2)}(df1/2, df2/2), evaluated here by mpmath at 50
digits (mpmath.betainc, regularized), with its upper tail I_{df2/(df1 F + df2)}(df2/2, df1/2)
evaluated on its own so that tiny tails keep their relative accuracy. Every value is also checked
against scipy.stats.f.cdf / f.sf (double precision, an independent implementation). 1/Gamma and
the beta function come from mpmath.rgamma and mpmath.beta.

Writes console/rovanne/testdata/fdist_reference.inc. Run from the repository root:
  /usr/bin/python3 tools/oracles/rovanne_fdist.py
"""
import mpmath as mp
from scipy import stats

mp.mp.dps = 50
OUT = "console/rovanne/testdata/fdist_reference.inc"

# (df1, df2, F): integer and real degrees of freedom, both sides of F = df2/df1, the switch point
# itself, and large error degrees of freedom.
F_CASES = [
    (1, 1, 1), (1, 1, 0.25), (1, 1, 7), (2, 10, 3), (5, 20, 0.5), (5, 20, 4.5), (3, 7, 2),
    (10, 10, 1), (1, 30, 4.17), (4, 12, 3), (2, 5, 2.5), (6, 3, 0.5),
    (1.9477, 6, 48.8612), (4.8954, 6, 22.3483), (0.5, 3.5, 1.2), (2.75, 17.5, 2.1),
    (5.1716, 27, 3.7947), (1.9595, 27, 3.3556), (9.5, 40.25, 0.8),
    (2, 1000, 400), (2, 1000, 3), (3, 1500, 2.5), (10, 800, 1.5), (50, 1900, 1.2),
    (1.9977, 594, 16.2628), (99, 1900, 1.1), (500, 1000, 1.05), (1, 1999, 0.01), (30, 60, 1e6),
]

GAMMA_CASES = [0.1, 0.5, 0.999, 1.5, 2.5, 3.25, 7.75, 10.25, 33.3, 170.5, 500.25, -0.5, -1.5, -2.75, -7.3]
BETA_CASES = [(0.5, 0.5), (2, 3), (1.5, 2.25), (10.5, 0.3), (250, 300.5), (0.97385, 3)]


def sci(v):
    """A decimal constant that keeps more digits than the 80-bit format holds."""
    return mp.nstr(mp.mpf(v), 25, strip_zeros=False) + "L"


def main():
    lines = ["// Written by tools/oracles/rovanne_fdist.py (mpmath at 50 digits, checked against scipy).",
             "// F distribution: df1, df2, F, P(X <= F), P(X > F)."]
    for df1, df2, F in F_CASES:
        a, b, f = mp.mpf(df1), mp.mpf(df2), mp.mpf(F)
        cdf = mp.betainc(a / 2, b / 2, 0, a * f / (a * f + b), regularized=True)
        sf = mp.betainc(b / 2, a / 2, 0, b / (a * f + b), regularized=True)
        assert abs(cdf + sf - 1) < mp.mpf("1e-40")
        s_cdf, s_sf = stats.f.cdf(F, df1, df2), stats.f.sf(F, df1, df2)
        assert abs(s_cdf - float(cdf)) < 1e-10, (df1, df2, F, s_cdf, cdf)
        # scipy keeps about ten digits at large degrees of freedom.
        assert abs(s_sf - float(sf)) <= 1e-10 * float(sf) + 1e-300, (df1, df2, F, s_sf, sf)
        lines.append(f"FCASE({df1!r}L, {df2!r}L, {F!r}L, {sci(cdf)}, {sci(sf)})")
    lines.append("// 1/Gamma(x).")
    for x in GAMMA_CASES:
        lines.append(f"GCASE({x!r}L, {sci(mp.rgamma(mp.mpf(x)))})")
    lines.append("// B(a, b).")
    for a, b in BETA_CASES:
        lines.append(f"BCASE({a!r}L, {b!r}L, {sci(mp.beta(mp.mpf(a), mp.mpf(b)))})")
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
