#!/usr/bin/python3
"""Second, independent transcription of the nonsymmetric eigen solver (balancing, elementary
Hessenberg reduction, double-shift QR with back-substitution, back-transformation), written in
plain Python floats: IEEE double, every operation rounded, no fused multiply-add, evaluation left
to right. It prints the fixture tessaly/MatrixLib/testdata/eigen_oracle.txt that the unit test
compares with bit for bit (hex floats), so that a slip in either transcription shows.

Usage: /usr/bin/python3 tools/oracles/matrixlib_eigen.py > tessaly/MatrixLib/testdata/eigen_oracle.txt
Not run in CI.
"""
import math
import random


def cdiv(ar, ai, br, bi):
    if ar == br and ai == bi:
        return 1.0, 0.0
    d = br * br + bi * bi
    if d == 0.0:
        return 0.0, 0.0
    return (ar * br + ai * bi) / d, (ai * br - ar * bi) / d


class M:
    """1-based square matrix of Python floats."""

    def __init__(self, n):
        self.n = n
        self.v = [[0.0] * (n + 1) for _ in range(n + 1)]

    def __getitem__(self, ij):
        return self.v[ij[0]][ij[1]]

    def __setitem__(self, ij, x):
        self.v[ij[0]][ij[1]] = x


def balanc(n, A):
    scale = [0.0] * (n + 1)
    k, l = 1, n

    def exch(j, m):
        scale[m] = float(j)
        if j != m:
            for i in range(1, l + 1):
                A[i, j], A[i, m] = A[i, m], A[i, j]
            for i in range(k, n + 1):
                A[j, i], A[m, i] = A[m, i], A[j, i]

    while True:  # row search
        hit = None
        for j in range(l, 0, -1):
            if all(A[j, i] == 0.0 for i in range(1, l + 1) if i != j):
                hit = j
                break
        if hit is None:
            break
        exch(hit, l)
        if l == 1:
            return k, 1, scale
        l -= 1
    while True:  # column search
        hit = None
        for j in range(k, l + 1):
            if all(A[i, j] == 0.0 for i in range(k, l + 1) if i != j):
                hit = j
                break
        if hit is None:
            break
        exch(hit, k)
        k += 1
    for i in range(k, l + 1):
        scale[i] = 1.0
    noconv = True
    while noconv:
        noconv = False
        for i in range(k, l + 1):
            c = 0.0
            r = 0.0
            for j in range(k, l + 1):
                if j == i:
                    continue
                c = c + abs(A[j, i])
                r = r + abs(A[i, j])
            if c == 0.0 or r == 0.0 or not math.isfinite(c) or not math.isfinite(r):
                continue
            g = r / 16.0
            f = 1.0
            s = c + r
            while c < g:
                f = f * 16.0
                c = c * 256.0
            g = r * 16.0
            while c >= g:
                f = f / 16.0
                c = c / 256.0
            if (c + r) / f < 0.95 * s:
                g = 1.0 / f
                scale[i] = scale[i] * f
                noconv = True
                for j in range(k, n + 1):
                    A[i, j] = A[i, j] * g
                for j in range(1, l + 1):
                    A[j, i] = A[j, i] * f
    return k, l, scale


def elmhes(n, low, igh, A):
    intr = [0] * (n + 1)
    for m in range(low + 1, igh):
        x = 0.0
        i = m
        for j in range(m, igh + 1):
            if abs(A[j, m - 1]) > abs(x):
                x = A[j, m - 1]
                i = j
        intr[m] = i
        if i != m:
            for j in range(m - 1, n + 1):
                A[i, j], A[m, j] = A[m, j], A[i, j]
            for j in range(1, igh + 1):
                A[j, i], A[j, m] = A[j, m], A[j, i]
        if x != 0.0:
            for i in range(m + 1, igh + 1):
                y = A[i, m - 1]
                if y == 0.0:
                    continue
                y = y / x
                A[i, m - 1] = y
                for j in range(m, n + 1):
                    A[i, j] = A[i, j] - y * A[m, j]
                for j in range(1, igh + 1):
                    A[j, m] = A[j, m] + y * A[j, i]
    return intr


def eltran(n, low, igh, A, intr):
    Z = M(n)
    for j in range(1, n + 1):
        Z[j, j] = 1.0
    for mp in range(igh - 1, low, -1):
        for i in range(mp + 1, igh + 1):
            Z[i, mp] = A[i, mp - 1]
        i = intr[mp]
        if i != mp:
            for j in range(mp, igh + 1):
                Z[mp, j] = Z[i, j]
                Z[i, j] = 0.0
            Z[i, mp] = 1.0
    return Z


def hqr2(n, low, igh, H, Z, wr, wi):
    norm = 0.0
    k = 1
    for i in range(1, n + 1):
        for j in range(k, n + 1):
            norm = norm + abs(H[i, j])
        k = i
        if i < low or i > igh:
            wr[i] = H[i, i]
            wi[i] = 0.0
    en = igh
    t = 0.0
    itn = 30 * n
    p = q = r = s = w = x = y = g = a = 0.0
    while en >= low:
        its = 0
        while True:
            l = low
            for ll in range(en, low, -1):
                a = abs(H[ll - 1, ll - 1]) + abs(H[ll, ll])
                if a == 0.0:
                    a = norm
                if a + abs(H[ll, ll - 1]) == a:
                    l = ll
                    break
            x = H[en, en]
            if l == en:
                break
            y = H[en - 1, en - 1]
            w = H[en, en - 1] * H[en - 1, en]
            if l == en - 1:
                break
            if itn == 0:
                return en
            if its == 10 or its == 20:
                t = t + x
                for i in range(low, en + 1):
                    H[i, i] = H[i, i] - x
                s = abs(H[en, en - 1]) + abs(H[en - 1, en - 2])
                x = 0.75 * s
                y = x
                w = 0.0 - (0.4375 * s) * s
            its += 1
            itn -= 1
            m = en - 2
            while True:
                g = H[m, m]
                r = x - g
                s = y - g
                p = (r * s - w) / H[m + 1, m] + H[m, m + 1]
                q = H[m + 1, m + 1] - g - r - s
                r = H[m + 2, m + 1]
                s = abs(p) + abs(q) + abs(r)
                p = p / s
                q = q / s
                r = r / s
                if m == l:
                    break
                a = abs(p) * (abs(H[m - 1, m - 1]) + abs(g) + abs(H[m + 1, m + 1]))
                if a + abs(H[m, m - 1]) * (abs(q) + abs(r)) == a:
                    break
                m -= 1
            for i in range(m + 2, en + 1):
                H[i, i - 2] = 0.0
                if i != m + 2:
                    H[i, i - 3] = 0.0
            for k in range(m, en):
                last = k == en - 1
                if k != m:
                    p = H[k, k - 1]
                    q = H[k + 1, k - 1]
                    r = 0.0 if last else H[k + 2, k - 1]
                    x = abs(p) + abs(q) + abs(r)
                    if x == 0.0:
                        continue
                    p = p / x
                    q = q / x
                    r = r / x
                rt = math.sqrt(p * p + q * q + r * r)
                s = rt if p >= 0.0 else 0.0 - rt
                if k == m:
                    if l != m:
                        H[k, k - 1] = 0.0 - H[k, k - 1]
                else:
                    H[k, k - 1] = 0.0 - s * x
                p = p + s
                x = p / s
                y = q / s
                g = r / s
                q = q / p
                r = r / p
                top = min(en, k + 3)
                if not last:
                    for j in range(k, n + 1):
                        p = H[k, j] + q * H[k + 1, j] + r * H[k + 2, j]
                        H[k, j] = H[k, j] - p * x
                        H[k + 1, j] = H[k + 1, j] - p * y
                        H[k + 2, j] = H[k + 2, j] - p * g
                    for i in range(1, top + 1):
                        p = x * H[i, k] + y * H[i, k + 1] + g * H[i, k + 2]
                        H[i, k] = H[i, k] - p
                        H[i, k + 1] = H[i, k + 1] - p * q
                        H[i, k + 2] = H[i, k + 2] - p * r
                    for i in range(low, igh + 1):
                        p = x * Z[i, k] + y * Z[i, k + 1] + g * Z[i, k + 2]
                        Z[i, k] = Z[i, k] - p
                        Z[i, k + 1] = Z[i, k + 1] - p * q
                        Z[i, k + 2] = Z[i, k + 2] - p * r
                else:
                    for j in range(k, n + 1):
                        p = H[k, j] + q * H[k + 1, j]
                        H[k, j] = H[k, j] - p * x
                        H[k + 1, j] = H[k + 1, j] - p * y
                    for i in range(1, top + 1):
                        p = x * H[i, k] + y * H[i, k + 1]
                        H[i, k] = H[i, k] - p
                        H[i, k + 1] = H[i, k + 1] - p * q
                    for i in range(low, igh + 1):
                        p = x * Z[i, k] + y * Z[i, k + 1]
                        Z[i, k] = Z[i, k] - p
                        Z[i, k + 1] = Z[i, k + 1] - p * q
        if l == en:
            H[en, en] = x + t
            wr[en] = H[en, en]
            wi[en] = 0.0
            en -= 1
            continue
        p = (y - x) * 0.5
        q = p * p + w
        g = math.sqrt(abs(q))
        H[en, en] = x + t
        x = H[en, en]
        H[en - 1, en - 1] = y + t
        if q >= 0.0:
            g = p - g if p < 0.0 else p + g
            wr[en - 1] = x + g
            wr[en] = wr[en - 1]
            if g != 0.0:
                wr[en] = x - w / g
            wi[en - 1] = 0.0
            wi[en] = 0.0
            x = H[en, en - 1]
            s = abs(x) + abs(g)
            p = x / s
            q = g / s
            r = math.sqrt(p * p + q * q)
            p = p / r
            q = q / r
            for j in range(en - 1, n + 1):
                g = H[en - 1, j]
                H[en - 1, j] = q * g + p * H[en, j]
                H[en, j] = q * H[en, j] - p * g
            for i in range(1, en + 1):
                g = H[i, en - 1]
                H[i, en - 1] = q * g + p * H[i, en]
                H[i, en] = q * H[i, en] - p * g
            for i in range(low, igh + 1):
                g = Z[i, en - 1]
                Z[i, en - 1] = q * g + p * Z[i, en]
                Z[i, en] = q * Z[i, en] - p * g
        else:
            wr[en - 1] = x + p
            wr[en] = x + p
            wi[en - 1] = g
            wi[en] = 0.0 - g
        en -= 2

    if norm == 0.0:
        return 0
    for en in range(n, 0, -1):
        p = wr[en]
        q = wi[en]
        if q == 0.0:
            m = en
            H[en, en] = 1.0
            for i in range(en - 1, 0, -1):
                w = H[i, i] - p
                r = 0.0
                for j in range(m, en + 1):
                    r = r + H[i, j] * H[j, en]
                if wi[i] < 0.0:
                    g = w
                    s = r
                    continue
                m = i
                if wi[i] == 0.0:
                    t = w
                    if t == 0.0:
                        t = norm
                        while True:
                            t = t * 0.01
                            if not (norm + t > norm):
                                break
                    H[i, en] = 0.0 - r / t
                else:
                    x = H[i, i + 1]
                    y = H[i + 1, i]
                    q = (wr[i] - p) * (wr[i] - p) + wi[i] * wi[i]
                    t = (x * s - g * r) / q
                    H[i, en] = t
                    if abs(x) > abs(g):
                        H[i + 1, en] = (0.0 - r - w * t) / x
                    else:
                        H[i + 1, en] = (0.0 - s - y * t) / g
                t = abs(H[i, en])
                if t != 0.0 and t + 1.0 / t <= t:
                    for j in range(i, en + 1):
                        H[j, en] = H[j, en] / t
        elif q < 0.0:
            m = en - 1
            if abs(H[en, en - 1]) > abs(H[en - 1, en]):
                H[en - 1, en - 1] = q / H[en, en - 1]
                H[en - 1, en] = 0.0 - (H[en, en] - p) / H[en, en - 1]
            else:
                H[en - 1, en - 1], H[en - 1, en] = cdiv(0.0, 0.0 - H[en - 1, en], H[en - 1, en - 1] - p, q)
            H[en, en - 1] = 0.0
            H[en, en] = 1.0
            for i in range(en - 2, 0, -1):
                w = H[i, i] - p
                ra = 0.0
                sa = 0.0
                for j in range(m, en + 1):
                    ra = ra + H[i, j] * H[j, en - 1]
                    sa = sa + H[i, j] * H[j, en]
                if wi[i] < 0.0:
                    g = w
                    r = ra
                    s = sa
                    continue
                m = i
                if wi[i] == 0.0:
                    H[i, en - 1], H[i, en] = cdiv(0.0 - ra, 0.0 - sa, w, q)
                else:
                    x = H[i, i + 1]
                    y = H[i + 1, i]
                    vr = (wr[i] - p) * (wr[i] - p) + wi[i] * wi[i] - q * q
                    vi = (wr[i] - p) * 2.0 * q
                    if vr == 0.0 and vi == 0.0:
                        a = norm * (abs(w) + abs(q) + abs(x) + abs(y) + abs(g))
                        vr = a
                        while True:
                            vr = vr * 0.01
                            if not (a + vr > a):
                                break
                    H[i, en - 1], H[i, en] = cdiv(x * r - g * ra + q * sa, x * s - g * sa - q * ra, vr, vi)
                    if abs(x) > abs(g) + abs(q):
                        H[i + 1, en - 1] = (0.0 - ra - w * H[i, en - 1] + q * H[i, en]) / x
                        H[i + 1, en] = (0.0 - sa - w * H[i, en] - q * H[i, en - 1]) / x
                    else:
                        H[i + 1, en - 1], H[i + 1, en] = cdiv(0.0 - r - y * H[i, en - 1],
                                                              0.0 - s - y * H[i, en], g, q)
                t1 = abs(H[i, en - 1])
                t2 = abs(H[i, en])
                t = t1 if t1 > t2 else t2
                if t != 0.0 and t + 1.0 / t <= t:
                    for j in range(i, en + 1):
                        H[j, en - 1] = H[j, en - 1] / t
                        H[j, en] = H[j, en] / t
    for i in range(1, n + 1):
        if i < low or i > igh:
            for j in range(i, n + 1):
                Z[i, j] = H[i, j]
    for j in range(n, low - 1, -1):
        mm = min(j, igh)
        col = []
        for i in range(low, igh + 1):
            zz = 0.0
            for k in range(low, mm + 1):
                zz = zz + Z[i, k] * H[k, j]
            col.append(zz)
        for i in range(low, igh + 1):
            Z[i, j] = col[i - low]
    return 0


def balbak(n, low, igh, scale, m, Z):
    if m == 0:
        return
    if igh != low:
        for i in range(low, igh + 1):
            for j in range(1, m + 1):
                Z[i, j] = Z[i, j] * scale[i]
    for ii in range(1, n + 1):
        i = ii
        if low <= i <= igh:
            continue
        if i < low:
            i = low - ii
        k = int(scale[i])
        if k != i:
            for j in range(1, m + 1):
                Z[i, j], Z[k, j] = Z[k, j], Z[i, j]


def eigen(n, rows):
    A = M(n)
    for i in range(1, n + 1):
        for j in range(1, n + 1):
            A[i, j] = float(rows[i - 1][j - 1])
    low, igh, scale = balanc(n, A)
    intr = elmhes(n, low, igh, A)
    Z = eltran(n, low, igh, A, intr)
    wr = [0.0] * (n + 1)
    wi = [0.0] * (n + 1)
    ierr = hqr2(n, low, igh, A, Z, wr, wi)
    zr = M(n)
    zi = M(n)
    if ierr == 0:
        balbak(n, low, igh, scale, n, Z)
        for j in range(1, n + 1):
            for i in range(1, n + 1):
                if wi[j] == 0.0:
                    zr[i, j] = Z[i, j]
                    zi[i, j] = 0.0
                elif wi[j] > 0.0:
                    zr[i, j] = Z[i, j]
                    zi[i, j] = Z[i, j + 1]
                else:
                    zr[i, j] = zr[i, j - 1]
                    zi[i, j] = 0.0 - zi[i, j - 1]
    return ierr, low, igh, scale, wr, wi, zr, zi


def cases():
    yield "cyclic3", [[0, 0, 1], [1, 0, 0], [0, 1, 0]]
    yield "nilpotent3", [[-1, 0, 1], [1, 0, -1], [0, 1, 1]]
    rng = random.Random(20261215)
    for n in (6, 12):
        yield "dense%d" % n, [[rng.uniform(-1, 1) for _ in range(n)] for _ in range(n)]
    n = 9
    d = [10.0 ** rng.uniform(-5, 5) for _ in range(n)]
    yield "graded9", [[rng.uniform(-1, 1) * d[i] / d[j] for j in range(n)] for i in range(n)]
    n = 10
    yield "sparse10", [[(rng.uniform(-1, 1) if rng.random() < 0.25 else 0.0) for _ in range(n)]
                       for _ in range(n)]
    n = 8
    yield "integers8", [[float(rng.randint(-3, 3)) for _ in range(n)] for _ in range(n)]
    n = 7
    b = [[rng.uniform(-1, 1) for _ in range(n)] for _ in range(n)]
    yield "symmetric7", [[b[i][j] if i <= j else b[j][i] for j in range(n)] for i in range(n)]


def main():
    print("# Eigen solver fixture from tools/oracles/matrixlib_eigen.py (hex floats).")
    print("# case NAME N / A row-major / IERR LOW IGH / SCALE / WR / WI / ZR column-major / ZI column-major")
    for name, rows in cases():
        n = len(rows)
        ierr, low, igh, scale, wr, wi, zr, zi = eigen(n, rows)
        print("case", name, n)
        print(" ".join(float(rows[i][j]).hex() for i in range(n) for j in range(n)))
        print(ierr, low, igh)
        print(" ".join(scale[i].hex() for i in range(1, n + 1)))
        print(" ".join(wr[i].hex() for i in range(1, n + 1)))
        print(" ".join(wi[i].hex() for i in range(1, n + 1)))
        print(" ".join(zr[i, j].hex() for j in range(1, n + 1) for i in range(1, n + 1)))
        print(" ".join(zi[i, j].hex() for j in range(1, n + 1) for i in range(1, n + 1)))


if __name__ == "__main__":
    main()
