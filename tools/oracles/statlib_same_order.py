#!/usr/bin/python3
"""Bit-level reference values for STATLIB: the routines' formulas re-evaluated in IEEE double
(Python floats: every operation rounded to double, no fused multiply-add) in the order the
routines fix, left to right, sums in increasing index order, with exp, log, sqrt, cbrt and pow
from the C library's libm, as the C++ code calls them.

A change of operation order, of the series cut-off or of a constant moves some of these values by
at least one unit in the last place, which the exact comparison of the tests sees; the tolerance
tests against R and mpmath cannot.

NQX's power t^-16 is the reciprocal of t^16 formed by repeated squaring (t^2, t^4, t^8, t^16).
WISH2LEQX is evaluated from given eigenvalues (the test supplies them through its own EIGEN).
Writes tessaly/StatLIB/testdata/same_order.inc. Run from the repository root:
  /usr/bin/python3 tools/oracles/statlib_same_order.py
"""
import math

OUT = "tessaly/StatLIB/testdata/same_order.inc"


def nq(z):
    x = abs(z)
    phi = math.exp(-x * x / 2.0) * 0.3989422804014327
    q = 0.0
    s = 28.0
    if x > 3.0:
        for _ in range(28):
            q = s / (x + q)
            s = s - 1.0
        q = phi / (x + q)
    else:
        sigma = -1.0
        for _ in range(28):
            q = s * (x * x) / (2.0 * s + 1.0 + sigma * q)
            sigma = -sigma
            s = s - 1.0
        q = 0.5 - phi * x / (1.0 - q)
    if z < 0.0:
        q = 1.0 - q
    return q


def nqx(z):
    d1, d2, d3, d4, d5, d6 = 0.049867347, 0.0211410061, 0.0032776263, 3.80036e-5, 4.88906e-5, 5.383e-6
    x = abs(z)
    t = (((((d6 * x + d5) * x + d4) * x + d3) * x + d2) * x + d1) * x + 1.0
    t2 = t * t
    t4 = t2 * t2
    t8 = t4 * t4
    t16 = t8 * t8
    q = 0.5 * (1.0 / t16)
    if z < 0.0:
        q = 1.0 - q
    return q


def x2q(n, x):
    if x <= 0.0:
        return 1.0, 0.0
    if math.fmod(n, 2) > 0:  # truncating remainder
        q = 2.0 * nq(math.sqrt(x))
        t = -0.5 * (math.log(x) + x + 0.4515827052894549)
        k = 1
    else:
        q = math.exp(-x / 2.0)
        t = -x / 2.0
        k = 2
    while k <= n - 2:
        t = t + math.log(x / k)
        if t > -50.0:
            q = q + math.exp(t)
        k += 2
    return q, 0.5 * math.exp(t)


def x2q2x(f, x):
    if f <= 0.0:
        return 0.0
    if x <= 0.0:
        return 1.0
    h = 2.0 / (9.0 * f)
    c = math.cbrt(x / f)
    return nqx((c - (1.0 - h)) / math.sqrt(h))


def dlgamm(x):
    c1, c2, c3, c4, c5 = 0.0833333333333169, 0.00277777775657725, 0.0007936431104845, \
        0.00059409561052, 0.000766345188
    z = x if x >= 8.0 else x + 8.0
    w = 1.0 / (z * z)
    r = ((z - 0.5) * math.log(z) - z + 0.918938533204673) + \
        (((((c5 * w - c4) * w + c3) * w - c2) * w + c1) / z)
    if x >= 8.0:
        return r
    y = z - 1.0
    p = y
    for i in range(1, 8):
        p = p * (y - i)
    return r - math.log(p)


def clamp(p, lo, hi):
    if p < lo:
        p = lo
    if p > hi:
        p = hi
    return p


def wishleqx(M, N, X):
    mi, ni = max(M, N), min(M, N)
    if ni < 1:
        return 0.0
    m, n = float(mi), float(ni)
    a = dlgamm(m) + 0.5723649429247 + dlgamm(n) - dlgamm(m / 2.0) - dlgamm(n / 2.0)
    f = mi + ni - 1
    p = 0.0
    for k in range(ni):
        kd = float(k)
        b = a + dlgamm((m + n - 1.0) * 0.5 - kd) - dlgamm(m - kd) - dlgamm(n - kd) - dlgamm(kd + 1.0)
        p = p + math.exp(b) * x2q(f, X)[0] * math.pow(-0.5, kd)
        f -= 2
    if p < 0.0:
        p = 2.225074e-308
    return clamp(p, x2q(mi, X)[0], x2q(ni * mi, X)[0])


def wish2leqx(ev, nref, X):
    """ev: the NC eigenvalues in descending order."""
    nu_i, p = nref - 1, len(ev) - 1
    nu = float(nu_i)
    l = [None] + list(ev)
    l1 = l[1]
    if nu_i == 1:
        s = s2 = 0.0
        for j in range(1, p + 1):
            s = s + l[j]
            s2 = s2 + l[j] * l[j]
        M1, V = s, 2.0 * s2
    else:
        S1 = S2 = S3 = S4 = 0.0
        for j in range(2, p + 1):
            t = l1 * l[j] / (l1 - l[j])
            S1 = S1 + t
            S3 = S3 + t * t
        for i in range(2, p + 1):
            for j in range(i + 1, p + 1):
                S2 = S2 + l1 * l[i] * l[j] / ((l1 - l[i]) * (l1 - l[j]))
        for i in range(2, p + 1):
            for j in range(i + 1, p + 1):
                S4 = S4 + l1 * l1 * l[i] * l[j] / ((l1 - l[i]) * (l1 - l[j]))
        M1 = (nu * l1 + S1 * (1.0 - 2.0 / nu)) + S2 * (2.0 / nu)
        f3 = (0.0 - 2.0 * nu * nu * nu + 32.0 * nu + 144.0) / (nu * nu * nu)
        f4 = 2.0 * (nu * nu + 6.0 * nu - 4.0) / (nu * nu)
        V = (2.0 * nu * (l1 * l1) + S3 * f3) + S4 * f4
    xl = X / l1
    g = V / (M1 + M1) if M1 + M1 != 0.0 else math.nan
    f = M1 / g if g == g and g != 0.0 else math.nan
    ok = all(math.isfinite(v) for v in (M1, V, g, f)) and M1 > 0 and V > 0 and g > 0 and f > 0
    P = x2q2x(f, X / g) if ok else wishleqx(nu_i, p, xl)
    return clamp(P, x2q(nu_i, xl)[0], x2q(p * nu_i, xl)[0]), ("match" if ok else "fallback")


def h(v):
    return float(v).hex()


def main():
    L = ["// Generated by tools/oracles/statlib_same_order.py: IEEE double, operation order fixed,"
         " C library libm.", "// Values are hexadecimal double literals, compared exactly."]
    zs = [-4.0, -3.0000000001, -1.035, -1.0, 0.3, 0.844, 1.0, 1.745, 1.96, 2.5, 2.9999999, 3.0, 3.0000001, 4.5, 7.0, 12.0]
    L.append("static const double kSameOrderNQ[][2] = {  // {Z, NQ}")
    L += ["  {%s, %s}," % (h(z), h(nq(z))) for z in zs]
    L.append("};")
    L.append("static const double kSameOrderNQX[][2] = {  // {Z, NQX}")
    L += ["  {%s, %s}," % (h(z), h(nqx(z))) for z in zs]
    L.append("};")
    chi = [(1, 0.3), (2, 3.7), (3, 2.5), (5, 11.07), (7, 11.0), (10, 18.3), (25, 40.0),
           (4, 100.0), (6, 96.0), (9, 90.0), (101, 150.0), (200, 220.0), (0, 3.0)]
    L.append("static const double kSameOrderX2Q[][4] = {  // {N, X, Q, D}")
    L += ["  {%d, %s, %s, %s}," % (n, h(x), h(x2q(n, x)[0]), h(x2q(n, x)[1])) for n, x in chi]
    L.append("};")
    wh = [(1.0, 3.0), (5.0, 11.07), (1.01695, 1.6352), (3.5, 7.2), (250.5, 300.0)]
    L.append("static const double kSameOrderX2Q2X[][3] = {  // {F, X, Q}")
    L += ["  {%s, %s, %s}," % (h(f), h(x), h(x2q2x(f, x))) for f, x in wh]
    L.append("};")
    lg = [0.5, 1.5, 3.25, 7.999999, 8.0, 9.5, 27.5, 101.0]
    L.append("static const double kSameOrderDLGAMM[][2] = {  // {X, DLGAMM}")
    L += ["  {%s, %s}," % (h(x), h(dlgamm(x))) for x in lg]
    L.append("};")
    wc = [(3, 2, 15.0), (4, 4, 20.0), (10, 2, 20.0), (5, 3, 30.0), (6, 4, 25.0), (8, 3, 20.0),
          (12, 5, 40.0), (7, 7, 35.0), (20, 4, 45.0), (15, 10, 60.0), (9, 9, 45.0), (11, 6, 38.0),
          (5, 5, 3.0), (14, 13, 49.8), (14, 14, 43.4)]
    L.append("static const double kSameOrderWishart[][4] = {  // {M, N, X, WISHLEQX}")
    L += ["  {%d, %d, %s, %s}," % (m, n, h(x), h(wishleqx(m, n, x))) for m, n, x in wc]
    L.append("};")
    cp = [((1.7, 0.9, 0.4, 0.0), [2, 3, 4, 7, 12], [3.0, 9.0, 20.0]),
          ((1.2, 0.95, 0.6, 0.0), [3, 5, 9], [4.0, 15.0]),
          ((1.45, 1.1, 0.45, 0.0), [5, 6], [6.0, 10.0, 16.0]),
          ((1.9, 0.7, 0.35, 0.0), [6], [10.0, 25.0]),
          ((1.61, 1.4821, 1.2839, 0.0), [4], [6.0]),
          ((0.7832, 0.3364, 0.0685, 0.0), [3], [10.0]),
          ((2.3328, 2.1606, 1.1207, 0.0), [4], [10.0]),
          ((1.0009990, 0.9990010, 0.0), [11], [20.0, 30.0])]
    L.append("struct SameOrderChangePoint { int nc; double ev[4]; int nref; double x, p; };")
    L.append("static const SameOrderChangePoint kSameOrderChangePoint[] = {")
    for ev, nrefs, xs in cp:
        for nref in nrefs:
            for x in xs:
                p, how = wish2leqx(ev, nref, x)
                L.append("  {%d, {%s}, %d, %s, %s},  // %s" % (
                    len(ev), ", ".join(h(v) for v in ev), nref, h(x), h(p), how))
    L.append("};")
    with open(OUT, "w") as fh:
        fh.write("\n".join(L) + "\n")


if __name__ == "__main__":
    main()
