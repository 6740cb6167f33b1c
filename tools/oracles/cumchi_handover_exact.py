#!/usr/bin/python3
"""Exact values of the step-A hand-over line on small end-to-end data sets, in rational arithmetic.

For each data file below the conditional distribution given the total count and the
position-weighted sum is enumerated outright: every count vector with the same sufficient
statistics, with the integer weight prod C(n, y) (binomial) or T!/prod y! (Poisson). From it come,
as exact fractions, the conditional mean and variance of every second cumulative sum
S[t] = S[t-1] + (x[t+1] - x[t]) Y[t] (x[K+1] = x[K] + 1), t = 1..K-2, the squared statistics
z_t^2 = (S[t] - E[t])^2 / V[t] of the free positions (V[t] > 0), their sum Q = (chi+)^2, and

  p(max-t)  the probability that some free z_t^2 reaches the observed maximum (ties reach it),
  position  the first position of the observed maximum,
  eta_j     E[Q^j] for j = 1, 2, 3 (the sums of products of the z^2 are the expansion of Q^j),
  kappa     the cumulants of Q, d = kappa2 / (2 kappa1), df = 2 kappa1^2 / kappa2,
  h         kappa1 kappa3 / (2 kappa2^2) - 1, delta2 = 2 df h / ((df + 2) 3 (df + 4)),
  cd1, cd2  (chi+)^2 / d and (chi+)^2 / (2 d).

The spikes (one or two rows holding every count, the observed sums the most extreme) have too
many count vectors to list; their fields come from the exact dynamic program over the partial sums
of tools/oracles/cumchi_exact.py, which the script first checks against the enumeration, fraction
for fraction, on every data set listed here.

Every field of the hand-over is rational, so no rounding enters anywhere. The bands of the
programs are the exact ones narrowed by 1e-10; the script checks that no sum lies that close to a
band, so that the narrowing does not change p(max-t).

It writes tests/e2e/console/expected/handover_exact.txt: per data set and field the exact value
rounded to the 15 significant digits that the hand-over prints (its text as printed; the position
as an integer) and how far the exact value lies from a rounding half of the last printed digit,
in units of that digit (0 .. 0.5; 0.5 for a value that the text holds exactly).
Run: /usr/bin/python3 tools/oracles/cumchi_handover_exact.py
"""
import os
from fractions import Fraction
from math import comb, factorial

import mpmath

import cumchi_exact

mpmath.mp.dps = 60

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DATA = os.path.join(ROOT, "tests", "e2e", "console", "data")
OUT = os.path.join(ROOT, "tests", "e2e", "console", "expected", "handover_exact.txt")

# data file, binomial
CASES = [
    ("bin6.txt", True),     # p(max-t) = 1: the observed maximum is the smallest possible
    ("bin4.dat", True),     # positions 10..40: far from the origin, a gap of 10; delta2 < 0
    ("bin5c.txt", True),    # a row of one trial
    ("bin6z.txt", True),    # no trials in the first row: S[1] is fixed
    ("bin26.txt", True),    # 26 rows: the capacity of gorvath, read by gorvath64 as well
    ("bin51.txt", True),    # 51 rows: gorvath64's data only
    ("poi6.txt", False),    # unequal gaps 1 and 2
    ("poi5.txt", False),
    ("poi3big.txt", False),  # a total of 171
    ("poi5tie.txt", False),  # mirror-image counts: |z| ties at positions 1 and 3
]

# data file, binomial: computed by the dynamic program
SPIKES = [("poi10s.txt", False), ("bin10s.txt", True)]

FIELDS = ("p_max_t", "position", "cd1", "cd2", "df", "delta2")


def read_rows(name, binomial):
    rows = []
    with open(os.path.join(DATA, name)) as f:
        for line in f:
            if line.strip():
                v = [int(a) for a in line.split()]
                rows.append((v[0], v[1], v[2] if binomial else 0))
    return rows


def vectors(x, y, n, binomial):
    """Every count vector with the observed total and position-weighted sum."""
    K = len(x)
    total, wsum = sum(y), sum(a * b for a, b in zip(x, y))
    out = []

    def rec(k, left, wleft, cur):
        if k == K - 1:
            if (not binomial or left <= n[k]) and wleft == x[k] * left:
                out.append(cur + [left])
            return
        for v in range(min(left, n[k]) + 1 if binomial else left + 1):
            rest, wrest = left - v, wleft - x[k] * v
            if x[k + 1] * rest <= wrest <= x[K - 1] * rest:
                rec(k + 1, rest, wrest, cur + [v])

    rec(0, total, wsum, [])
    return out


def weight(v, n, binomial):
    w = 1
    if binomial:
        for a, m in zip(v, n):
            w *= comb(m, a)
    else:
        w = factorial(sum(v))
        for a in v:
            w //= factorial(a)
    return w


def second_sums(x, v):
    xs = list(x) + [x[-1] + 1]
    S, Y, s = [], 0, 0
    for k in range(len(x)):
        Y += v[k]
        s += (xs[k + 1] - xs[k]) * Y
        S.append(s)
    return S


def hand_over(x, y, n, binomial):
    K = len(x)
    T = K - 2
    vecs = vectors(x, y, n, binomial)
    W = [weight(v, n, binomial) for v in vecs]
    SS = [second_sums(x, v)[:T] for v in vecs]
    Z = sum(W)
    # E[t] = A1[t] / Z, V[t] = D[t] / Z^2, z_t^2 = (S Z - A1)^2 / D, all in integers
    A1 = [sum(w * s[t] for w, s in zip(W, SS)) for t in range(T)]
    A2 = [sum(w * s[t] ** 2 for w, s in zip(W, SS)) for t in range(T)]
    D = [A2[t] * Z - A1[t] ** 2 for t in range(T)]
    assert all(d >= 0 for d in D)
    free = [t for t in range(T) if D[t] > 0]
    assert free

    def z2(s, t):
        return Fraction((s * Z - A1[t]) ** 2, D[t])

    obs = second_sums(x, y)[:T]
    zobs = {t: z2(obs[t], t) for t in free}
    chi2 = sum(zobs.values())
    zm2 = max(zobs.values())
    ties = [t + 1 for t in free if zobs[t] == zm2]
    position = ties[0]

    # The bands of the programs, exact ones narrowed by 1e-10: no sum within 1e-6 of a band.
    zm = mpmath.sqrt(mpmath.mpf(zm2.numerator) / zm2.denominator)
    for t in free:
        half = zm * mpmath.sqrt(mpmath.mpf(D[t])) / Z
        e = mpmath.mpf(A1[t]) / Z
        for s in set(s[t] for s in SS):
            assert z2(s, t) == zm2 or abs(abs(s - e) - half) > 1e-6, (t, s)

    reach = sum(w for w, s in zip(W, SS) if any(z2(s[t], t) >= zm2 for t in free))
    p_max_t = Fraction(reach, Z)
    eta = [Fraction(0)] * 4
    for w, s in zip(W, SS):
        q = sum(z2(s[t], t) for t in free)
        for j in (1, 2, 3):
            eta[j] += w * q ** j
    eta = [e / Z for e in eta]
    k1 = Fraction(len(free))
    assert eta[1] == k1  # E[z_t^2] = 1 at every free position
    k2 = eta[2] - k1 ** 2
    k3 = eta[3] - 3 * eta[2] * k1 + 2 * k1 ** 3
    assert k2 > 0
    d = k2 / (2 * k1)
    df = 2 * k1 ** 2 / k2
    h = k1 * k3 / (2 * k2 ** 2) - 1
    delta2 = 2 * df * h / ((df + 2) * 3 * (df + 4))
    return dict(p_max_t=p_max_t, position=position, cd1=chi2 / d, cd2=chi2 / (2 * d), df=df, delta2=delta2,
                ties=ties, count=len(vecs))


def printed(q):
    """The 15-digit text of the hand-over ("%.14E" with a sign position and a 4-digit exponent)
    and the distance of q from a rounding half of its last digit, in units of that digit."""
    if q == 0:
        return " 0.00000000000000E+0000", Fraction(1, 2)
    a = abs(q)
    e = len(str(a.numerator // a.denominator)) - 1 if a >= 1 else -len(str(a.denominator // a.numerator))
    while a >= Fraction(10) ** (e + 1):
        e += 1
    while a < Fraction(10) ** e:
        e -= 1
    scaled = a / Fraction(10) ** (e - 14)  # in [1e14, 1e15)
    whole = scaled.numerator // scaled.denominator
    frac = scaled - whole
    assert frac != Fraction(1, 2), "an exact half: the rounding rule decides"
    digits = whole + (1 if frac > Fraction(1, 2) else 0)
    if digits == 10 ** 15:
        digits, e = 10 ** 14, e + 1
    m = str(digits)
    text = ("-" if q < 0 else " ") + m[0] + "." + m[1:] + "E" + ("-" if e < 0 else "+") + "%04d" % abs(e)
    return text, abs(frac - Fraction(1, 2))


def main():
    lines = ["# Written by tools/oracles/cumchi_handover_exact.py (exact enumeration in rational arithmetic): do not edit.",
             "# data set, field, the exact value as the hand-over prints it (without its sign blank), distance of the exact value from a",
             "# rounding half of the last printed digit in units of that digit (the position: '-')"]
    results = []
    for name, binomial in CASES:
        rows = read_rows(name, binomial)
        x, y, n = [a for a, _, _ in rows], [b for _, b, _ in rows], [c for _, _, c in rows]
        r = hand_over(x, y, n, binomial)
        print("%s: %d count vectors, maximum at %s" % (name, r["count"], r["ties"]))
        dp = cumchi_exact.solve(x, y, n, binomial)
        assert dp["pos"] == r["position"] and all(dp[f] == r[f] for f in FIELDS if f != "position"), name
        results.append((name, r))
    for name, binomial in SPIKES:
        rows = read_rows(name, binomial)
        dp = cumchi_exact.solve([a for a, _, _ in rows], [b for _, b, _ in rows], [c for _, _, c in rows], binomial)
        print("%s: dynamic program, maximum at %d" % (name, dp["pos"]))
        results.append((name, dict(dp, position=dp["pos"])))
    for name, r in results:
        for f in FIELDS:
            if f == "position":
                lines.append("%s %s %d -" % (name, f, r[f]))
                continue
            text, dist = printed(r[f])
            lines.append("%s %s %s %.4f" % (name, f, text.strip(), float(dist)))
    with open(OUT, "w", newline="") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
