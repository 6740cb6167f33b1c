#!/usr/bin/python3
"""Exact reference values of the cumulative chi-squared test (step A and step B) by a dynamic
program over the count vectors, in rational arithmetic.

The conditional distribution of the counts given the total T and the position-weighted sum W is
built row by row on the states (Y_k, W_k) = (y_1 + ... + y_k, x_1 y_1 + ... + x_k y_k), with the
exact weights prod 1/y! (Poisson) or prod C(n, y) (binomial); only states from which the rest of
the total can still reach W at the remaining positions are kept. From the forward and backward
weights come the exact distributions of the second cumulative sums S_t = x_{t+1} Y_t - W_t
(x_{K+1} = x_K + 1), their means and variances, and the squared statistics z_t^2 = (S_t - E_t)^2/V_t
as rationals. p(max-t) is the probability that some z_t^2 reaches the observed maximum (ties in
exact arithmetic reach it); the means of the sums of products of z^2 (sum22, sum24, sum42, sum222)
come from a forward pass that carries them per state. Only zm (a square root) and step B's
p(d1), p(d2) (chi-squared tail and the second-order term, by mpmath at 50 digits) are not rational.

This is not the programs' lattice: a different state space, exact arithmetic, and the textbook
definitions of the quantities. It writes console/cumchi/stepa_exact.inc, one C++ table row per
data set, used by the step-A and step-B unit tests.
Run: /usr/bin/python3 tools/oracles/cumchi_exact.py
"""
import os
from fractions import Fraction
from math import comb, factorial

import mpmath

mpmath.mp.dps = 50

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
OUT = os.path.join(ROOT, "console", "cumchi", "stepa_exact.inc")


def solve(x, y, n, binomial):
    K = len(x)
    T = sum(y)
    W = sum(a * b for a, b in zip(x, y))
    xs = list(x) + [x[-1] + 1]
    ntail = [sum(n[k:]) for k in range(K + 1)] if binomial else None
    weight_cache = {}

    def weight(k, v):
        key = (k, v)
        if key not in weight_cache:
            weight_cache[key] = Fraction(comb(n[k], v)) if binomial else Fraction(1, factorial(v))
        return weight_cache[key]

    def feasible(k, Y2, W2):  # after rows 0..k
        rest, wr = T - Y2, W - W2
        if k == K - 1:
            return rest == 0 and wr == 0
        if rest < 0 or wr < x[k + 1] * rest or wr > x[K - 1] * rest:
            return False
        return not binomial or rest <= ntail[k + 1]

    def successors(k, Yk, Wk):
        top = min(n[k], T - Yk) if binomial else T - Yk
        for v in range(top + 1):
            Y2, W2 = Yk + v, Wk + x[k] * v
            if feasible(k, Y2, W2):
                yield v, (Y2, W2)

    alpha = [dict() for _ in range(K + 1)]
    alpha[0][(0, 0)] = Fraction(1)
    for k in range(K):
        nxt = alpha[k + 1]
        for st, a in alpha[k].items():
            for v, s2 in successors(k, *st):
                nxt[s2] = nxt.get(s2, 0) + a * weight(k, v)
    Z = alpha[K][(T, W)]
    beta = [dict() for _ in range(K + 1)]
    beta[K][(T, W)] = Fraction(1)
    for k in range(K - 1, -1, -1):
        for st in alpha[k]:
            b = 0
            for v, s2 in successors(k, *st):
                if s2 in beta[k + 1]:
                    b += weight(k, v) * beta[k + 1][s2]
            beta[k][st] = b

    def S_of(t, st):  # S_t of the state after t rows
        return xs[t] * st[0] - st[1]

    obs = []
    Yk = Wk = 0
    for k in range(K):
        Yk += y[k]
        Wk += x[k] * y[k]
        obs.append((Yk, Wk))
    Tn = K - 2
    E, V, m4, m6, free = {}, {}, {}, {}, {}
    for t in range(1, Tn + 1):
        dist = {}
        for st, a in alpha[t].items():
            p = a * beta[t][st] / Z
            if p:
                s = S_of(t, st)
                dist[s] = dist.get(s, 0) + p
        e = sum(p * s for s, p in dist.items())
        v = sum(p * (s - e) ** 2 for s, p in dist.items())
        E[t], V[t], free[t] = e, v, v > 0
        m4[t] = sum(p * (s - e) ** 4 for s, p in dist.items()) / v ** 2 if v > 0 else Fraction(0)
        m6[t] = sum(p * (s - e) ** 6 for s, p in dist.items()) / v ** 3 if v > 0 else Fraction(0)

    def z2(t, s):
        return (s - E[t]) ** 2 / V[t] if free[t] else Fraction(0)

    zobs = {t: z2(t, S_of(t, obs[t - 1])) for t in range(1, Tn + 1)}
    chi2 = sum(zobs.values())
    zm2 = max(zobs.values())
    pos = min(t for t in range(1, Tn + 1) if zobs[t] == zm2)

    # Inside: every free z_t^2 strictly below the maximum.
    g = {(0, 0): Fraction(1)}
    for k in range(K):
        nxt = {}
        for st, a in g.items():
            for v, s2 in successors(k, *st):
                t = k + 1
                if t <= Tn and free[t] and not z2(t, S_of(t, s2)) < zm2:
                    continue
                nxt[s2] = nxt.get(s2, 0) + a * weight(k, v)
        g = nxt
    p_max_t = 1 - g.get((T, W), 0) / Z

    # Sums of products of z^2 carried per state: A = weight, then weight times
    # e1 = sum z^2, p2 = sum z^4, p3 = sum z^6, e2 = sum_{i<j} z_i^2 z_j^2,
    # a24 = sum_{i<j} z_i^2 z_j^4, a42 = sum_{i<j} z_i^4 z_j^2, e3 = sum_{i<j<l} z_i^2 z_j^2 z_l^2.
    acc = {(0, 0): [Fraction(1)] + [Fraction(0)] * 7}
    for k in range(K):
        nxt = {}
        for st, r in acc.items():
            for v, s2 in successors(k, *st):
                w = weight(k, v)
                cur = nxt.setdefault(s2, [Fraction(0)] * 8)
                for i in range(8):
                    cur[i] += w * r[i]
        t = k + 1
        if t <= Tn:
            for s2, r in nxt.items():
                q = z2(t, S_of(t, s2))
                A, e1, p2, p3, e2, a24, a42, e3 = r
                nxt[s2] = [A, e1 + q * A, p2 + q * q * A, p3 + q ** 3 * A, e2 + q * e1, a24 + q * q * e1,
                           a42 + q * p2, e3 + q * e2]
        acc = nxt
    A, e1, p2, p3, e2, a24, a42, e3 = [c / Z for c in acc[(T, W)]]
    sum4, sum6 = sum(m4.values()), sum(m6.values())
    assert sum4 == p2 and sum6 == p3
    eta1 = Fraction(sum(1 for t in free if free[t]))
    eta2 = 2 * e2 + sum4
    eta3 = 3 * (a24 + a42) + sum6 + 6 * e3
    kappa1 = eta1
    kappa2 = eta2 - eta1 ** 2
    kappa3 = eta3 - 3 * eta2 * eta1 + 2 * eta1 ** 3
    r = dict(K=K, E=E, V=V, pos=pos, zm=mpmath.sqrt(mpmath.mpf(zm2.numerator) / zm2.denominator), chi2=chi2,
             p_max_t=p_max_t, sum4=sum4, sum6=sum6, sum22=e2, sum24=a24, sum42=a42, sum222=e3, eta1=eta1,
             eta2=eta2, eta3=eta3, kappa2=kappa2, kappa3=kappa3)
    if kappa2 > 0:
        d = kappa2 / (2 * kappa1)
        df = 2 * kappa1 ** 2 / kappa2
        h = kappa1 * kappa3 / (2 * kappa2 ** 2) - 1
        delta2 = 2 * df * h / ((df + 2) * 3 * (df + 4))
        cd1, cd2 = chi2 / d, chi2 / (2 * d)
        r.update(d=d, df=df, delta2=delta2, cd1=cd1, cd2=cd2)
        f = lambda q: mpmath.mpf(q.numerator) / q.denominator
        a, c1, c2, d2 = f(df), f(cd1), f(cd2), f(delta2)
        pd1 = mpmath.gammainc(a / 2, c1 / 2, mpmath.inf, regularized=True)
        term2 = c2 ** 2 - (a + 4) * c2 + (a + 2) * (a + 4) / 4
        term3 = c2 ** (a / 2) / mpmath.gamma((a + 2) / 2) * mpmath.exp(-c2)
        r.update(p_d1=pd1, p_d2=d2 * term2 * term3 + pd1)
    return r


CASES = [
    # label, binomial, rows
    ("mirror binomial, exact tie of |z|", True, [(1, 1, 80), (2, 21, 80), (3, 40, 80), (4, 59, 80), (5, 79, 80)]),
    ("mirror binomial, second", True, [(1, 5, 80), (2, 20, 80), (3, 40, 80), (4, 60, 80), (5, 75, 80)]),
    ("mirror binomial, positions times 1e6", True,
     [(1000000, 1, 80), (2000000, 21, 80), (3000000, 40, 80), (4000000, 59, 80), (5000000, 79, 80)]),
    ("mirror poisson", False, [(1, 3), (2, 1), (3, 2), (4, 1), (5, 3)]),
    ("poisson", False, [(0, 0), (1, 0), (2, 3), (3, 2), (4, 2), (5, 1), (6, 4), (7, 1)]),
    ("poisson, positions times 1e6", False,
     [(0, 0), (1000000, 0), (2000000, 3), (3000000, 2), (4000000, 2), (5000000, 1), (6000000, 4), (7000000, 1)]),
    ("poisson, positions times 7 plus 300", False,
     [(300, 0), (307, 0), (314, 3), (321, 2), (328, 2), (335, 1), (342, 4), (349, 1)]),
    ("poisson, gap 1e6", False, [(0, 2), (1, 1), (2, 3), (3, 2), (1000000, 1), (1000001, 2), (1000002, 2)]),
    ("poisson, gap 1000", False, [(0, 2), (1, 1), (2, 3), (3, 2), (1000, 1), (1001, 2), (1002, 2)]),
    ("binomial, gap 1e6", True, [(0, 1, 3), (1, 2, 3), (2, 0, 3), (1000000, 2, 3), (1000001, 1, 3), (1000002, 3, 3)]),
    ("binomial, large trials", True,
     [(0, 48, 17114000), (1, 38, 14502000), (3, 5, 793000), (8, 1, 127000), (14, 1, 38000)]),
    ("binomial, large trials, second", True,
     [(0, 20, 5000000), (2, 31, 9000000), (3, 4, 600000), (7, 2, 250000), (9, 3, 100000), (12, 0, 40000)]),
    ("poisson, large counts", False, [(1, 20), (2, 31), (3, 25), (4, 18), (5, 34), (6, 22)]),
]


def cxx(v):
    if isinstance(v, Fraction):
        v = mpmath.mpf(v.numerator) / v.denominator
    return mpmath.nstr(v, 17, min_fixed=-5, max_fixed=20)


def main():
    lines = [
        "// Written by tools/oracles/cumchi_exact.py (exact dynamic program in rational arithmetic): do not edit.",
        "// label, binomial, rows {x, y, n}, position of the maximum, zm, (chi+)^2, p(max-t), eta1, eta2, eta3,",
        "// kappa2, kappa3, df, d, delta2, cd1, cd2, p(d1), p(d2) (the last seven 0 when kappa2 = 0).",
    ]
    for label, binomial, rows in CASES:
        x = [r[0] for r in rows]
        y = [r[1] for r in rows]
        n = [r[2] for r in rows] if binomial else [0] * len(rows)
        r = solve(x, y, n, binomial)
        keys = ["zm", "chi2", "p_max_t", "eta1", "eta2", "eta3", "kappa2", "kappa3", "df", "d", "delta2", "cd1", "cd2",
                "p_d1", "p_d2"]
        vals = ", ".join(cxx(r.get(k, 0)) for k in keys)
        rowtext = ", ".join("{%d, %d, %d}" % (a, b, c) for a, b, c in zip(x, y, n))
        lines.append('{"%s", %s, {%s}, %d, %s},' % (label, "true" if binomial else "false", rowtext, r["pos"], vals))
        print(label, "p(max-t) = %.6f" % float(r["p_max_t"]), "df = %.6f" % float(r.get("df", 0)),
              "p(d1) = %s" % mpmath.nstr(r.get("p_d1", 0), 7), "p(d2) = %s" % mpmath.nstr(r.get("p_d2", 0), 7))
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
