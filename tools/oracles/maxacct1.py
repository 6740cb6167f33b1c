#!/usr/bin/python3
"""Expected output of the max acc. t1 programs (hollin, caldrix, elvaso, brevant) for the data sets
of tests/e2e/maxacct1/data, by brute-force enumeration of every count vector with the observed
total: binomial weights prod C(n_k, y_k) (multivariate hypergeometric), Poisson weights
Y!/prod y_k! (multinomial), exact as fractions; the tilt exp(-delta * Y_kc) in floating point.
Every comparison of a statistic with a threshold or with another statistic is exact: t = E/sqrt(V)
with E and V fractions, compared through sign(t) t^2 = sign(E) E^2 / V, which keeps the order; so
are the sizes compared with alpha and the p-values with the levels of the marks. The fixed texts
around the numbers are written out here. Not run in CI:

    /usr/bin/python3 tools/oracles/maxacct1.py
"""
import math
import os
from fractions import Fraction
from itertools import product

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, '..', '..', 'tests', 'e2e', 'maxacct1')
MINUS_HUGE = -1.797693134862e308


def fx(v, w, d):
    s = f'{float(v):.{d}f}'
    if s.startswith('-') and not any(ch in '123456789' for ch in s):
        s = s[1:]
    return s.rjust(w)


def ix(v, w):
    return str(v).rjust(w)


def read(name, binomial):
    vals = [int(t) for t in open(os.path.join(E2E, 'data', name)).read().split()]
    if binomial:
        return vals[0::2], vals[1::2]
    return vals, None


class Case:
    def __init__(self, y, n):
        self.y, self.n = y, n
        self.binomial = n is not None
        self.K = len(y)
        self.Y = sum(y)
        self.N = sum(n) if n else None
        self.cum = [0]
        for v in y:
            self.cum.append(self.cum[-1] + v)
        self.ncum = [0]
        for v in (n or [0] * self.K):
            self.ncum.append(self.ncum[-1] + v)
        self.keys = {}
        self.vectors = []  # (weight, cumulative sums 0..K)
        ranges = [range(0, min(self.n[i], self.Y) + 1) if self.binomial else range(0, self.Y + 1) for i in range(self.K)]
        for v in product(*ranges[:-1]):
            last = self.Y - sum(v)
            if last < 0 or (self.binomial and last > self.n[-1]):
                continue
            vec = list(v) + [last]
            if self.binomial:
                w = Fraction(1)
                for a, m in zip(vec, self.n):
                    w *= math.comb(m, a)
            else:
                w = Fraction(math.factorial(self.Y))
                for a in vec:
                    w /= math.factorial(a)
            c = [0]
            for a in vec:
                c.append(c[-1] + a)
            self.vectors.append((w, c))

    def key(self, k, s):
        """sign(t) t^2 of t_k(s), exact."""
        if (k, s) not in self.keys:
            self.keys[(k, s)] = self._key(k, s)
        return self.keys[(k, s)]

    def _key(self, k, s):
        if self.binomial:
            p = Fraction(self.Y, self.N)
            E = p - Fraction(s, self.ncum[k])
            V = (Fraction(1, self.ncum[k]) - Fraction(1, self.N)) * p * (1 - p)
        else:
            p = Fraction(self.Y, self.K)
            E = p - Fraction(s, k)
            V = (Fraction(1, k) - Fraction(1, self.K)) * p
        return (1 if E >= 0 else -1) * E * E / V

    def stat(self, k, s):
        if self.binomial:
            p = self.Y / self.N
            Nk = self.ncum[k]
            E = p - s / Nk
            V = (1 / Nk - 1 / self.N) * p * (1 - p)
        else:
            p = self.Y / self.K
            E = p - s / k
            V = (1 / k - 1 / self.K) * p
        return E, V, E / math.sqrt(V)

    def observed(self):
        """The threshold c* (the largest t_k minus 1e-7) and the first position of the largest."""
        best, pos = None, 0
        for k in range(1, self.K):
            if best is None or self.key(k, self.cum[k]) > best:
                best, pos = self.key(k, self.cum[k]), k
        return self.stat(pos, self.cum[pos])[2] - 1e-7, pos

    def inside(self, cstar, c, K0=0):
        """Every tested t_k below the threshold cstar, exactly."""
        bound = Fraction(cstar)
        bound = (1 if bound >= 0 else -1) * bound * bound
        return all(self.key(k, c[k]) < bound for k in range(1, self.K) if k != K0)

    def q_exact(self, cstar, K0=0):
        num = den = Fraction(0)
        for w, c in self.vectors:
            if K0 and c[K0] != self.cum[K0]:
                continue
            den += w
            if self.inside(cstar, c, K0):
                num += w
        return num / den

    def q(self, cstar, K0=0, kc=0, delta=0.0):
        if not (1 <= kc <= self.K - 1) or delta == 0.0:
            return self.q_exact(cstar, K0)
        num = den = 0.0
        for w, c in self.vectors:
            if K0 and c[K0] != self.cum[K0]:
                continue
            f = float(w) * math.exp(-delta * c[kc])
            den += f
            if self.inside(cstar, c, K0):
                num += f
        return num / den


LAYOUTS = {
    'hollin': dict(file_head='k,y[k],n[k],Yk[k],Nk[k],E[k],V[k],t[k]',
                   con_head='     k     y[k]    n[k]   Yk[k]   Nk[k]    E[k]      V[k]      t[k]',
                   rule='  ' + '-' * 69, max_label='max_t0:,', max_w=(10, 6), max_at=',max at K:,'),
    'caldrix': dict(file_head='k,y[k],Yk[k],E[k],V[k],t[k]',
                    con_head='     k     y[k]    Yk[k]     E[k]        V[k]        t[k]',
                    rule='-' * 60, max_label='max_t0:,', max_w=(10, 6), max_at=',max at K:,'),
}
LAYOUTS['elvaso'] = dict(LAYOUTS['caldrix'], max_label='max_t0 =,', max_w=(10, 4), max_at=',  at K =,')


def table(case, prog):
    L = LAYOUTS[prog]
    con = ['', L['con_head'], L['rule']]
    csv = ['', L['file_head']]
    for k in range(1, case.K):
        E, V, t = case.stat(k, case.cum[k])
        if prog == 'hollin':
            ints = [k, case.y[k - 1], case.n[k - 1], case.cum[k], case.ncum[k]]
            csv.append(','.join([ix(v, 6) for v in ints] + [fx(x, 12, 8) for x in (E, V, t)]))
            con.append('  '.join([ix(v, 6) for v in ints] + [fx(x, 8, 4) for x in (E, V, t)]))
        else:
            w, d = (20, 8) if prog == 'caldrix' else (10, 4)
            csv.append(','.join([ix(k, 8), ix(case.y[k - 1], 4), ix(case.cum[k], 6)] + [fx(x, w, d) for x in (E, V, t)]))
            con.append('  '.join([ix(v, 6) for v in (k, case.y[k - 1], case.cum[k])] + [fx(x, 10, 4) for x in (E, V, t)]))
    cstar, pos = case.observed()
    csv += ['', L['max_label'] + fx(cstar, *L['max_w']) + L['max_at'] + ix(pos, 6), '']
    con += [L['rule'], '', 'max_t0 =' + fx(cstar, 10, 4) + ' at K = ' + ix(pos, 3), '']
    return con, csv


def marks(p):
    return ('**' if p >= Fraction(1, 10) else '*' if p >= Fraction(1, 20) else '')


def p_value(case, prog):
    con, csv = table(case, prog)
    p = 1 - case.q(case.observed()[0])
    return con + ['p-value: ' + fx(p, 10, 6)], csv + ['p-value:,' + fx(p, 10, 6)]


def confidence_set(case, prog):
    con, csv = table(case, prog)
    con += ['      K0        p', '    -----------------------']
    csv += ['K0,p']
    cstar = case.observed()[0]
    for K0 in range(1, case.K):
        p = 1 - case.q_exact(cstar, K0=K0)
        m = marks(p)
        con.append(ix(K0, 8) + '  ' + fx(p, 10, 6) + ('   ' + m if m else ''))
        csv.append(ix(K0, 8) + ',' + fx(p, 10, 6) + (',' + m if m else ''))
    con.append('    -----------------------')
    return con, csv


def search(P, alpha, rule):
    """The bracketing and the bisection as the programs state them, on exact sizes; the bisection
    also ends where its midpoint equals a bound while P(mid) >= alpha. The point is the last
    midpoint when its size is at most alpha, else the bracket's upper end."""
    alpha = Fraction(alpha)
    lo, hi = 1.0, 4.0
    while True:
        a, b = P(lo), P(hi)
        if a < alpha:
            lo *= 0.5
        if b > alpha:
            hi *= 2
        if a > alpha and b < alpha:
            break
    rows, J = [], 0
    while True:
        J += 1
        before = (lo, hi)
        mid = (lo + hi) / 2
        pm = P(mid)
        if pm > alpha:
            lo = mid
        else:
            hi = mid
        rows.append((J, lo, hi, mid, float(P(lo)), float(P(hi)), float(pm)))
        near = abs(pm - alpha) < Fraction(1, 10**4)
        if rule == 'caldrix':
            if (alpha > pm and near) or J >= 30:
                break
        elif pm < alpha and (near or J >= 30):
            break
        if mid in before and pm >= alpha:
            break
    point = mid if pm <= alpha else hi
    assert P(point) <= alpha
    return rows, point + 1e-7


def printed(cp, alpha, P):
    """The critical point cp as printed with 5 decimals: the nearest value, unless that value,
    entered at elvaso's prompt (threshold: the decimal value minus 1e-7, exact), gives a size above
    alpha; then cp rounded up at the fifth decimal. P(c): the size at threshold c."""
    nearest = f'{cp:.5f}'
    if Fraction(nearest) >= Fraction(cp) or entered(P, nearest) <= Fraction(alpha):
        return nearest
    units = int(Fraction(nearest) * 10**5) + 1
    return f'{units // 10**5}.{units % 10**5:05d}'


def entered(P, text):
    """The size of the test at the critical point typed as `text`, exactly as a fraction."""
    return P(Fraction(text) - Fraction(1, 10**7))


def power(case, prog, kc, alpha=None, cp=None):
    csv = []
    if prog == 'caldrix':
        _, cp = search(lambda c: 1 - case.q_exact(c - 1e-7), alpha, 'caldrix')
        shown = printed(cp, alpha, lambda c: 1 - case.q_exact(c))
        csv += ['a,' + ix(case.K, 4), 'Ya,' + ix(case.Y, 4), 'change point,' + ix(kc, 4),
                'alpha,' + fx(alpha, 10, 4), 'critical point,' + shown.rjust(10), '']
    csv.append('delta,p')
    con = ['   delta        p', '  ---------------------']
    # The restricted and the whole sums by the count at kc, then tilted for each delta.
    cstar = cp - 1e-7
    by_r = {}
    for w, c in case.vectors:
        inside = case.inside(cstar, c)
        a, b = by_r.get(c[kc], (Fraction(0), Fraction(0)))
        by_r[c[kc]] = (a + (w if inside else 0), b + w)
    for i in range(-200, 201):
        d = i / 100
        if 1 <= kc <= case.K - 1:
            num = sum(float(a) * math.exp(-d * r) for r, (a, b) in by_r.items())
            den = sum(float(b) * math.exp(-d * r) for r, (a, b) in by_r.items())
        else:
            num = float(sum(a for a, b in by_r.values()))
            den = float(sum(b for a, b in by_r.values()))
        p = 1 - num / den
        con.append(fx(d, 8, 2) + '  ' + fx(p, 10, 6))
        csv.append(fx(d, 8, 2) + ',' + fx(p, 10, 6))
    con.append('  ---------------------')
    return con, csv


def brevant(K, Y, P, alpha):
    """brevant's rows and critical point for a size function P (threshold used unchanged)."""
    rows, cp = search(P, alpha, 'brevant')
    con = ['   J       cp1       cp2        cp    alpha1    alpha2     alpha']
    csv = ['a,' + ix(K, 4), 'Ya,' + ix(Y, 4), 'alpha,' + fx(alpha, 10, 4), '',
           'J, cp1, cp2, cp, alpha1, alpha2, alpha']
    for r in rows:
        con.append(ix(r[0], 4) + ''.join(fx(x, 10, 6) for x in r[1:]))
        csv.append(ix(r[0], 4) + ''.join(',' + fx(x, 10, 6) for x in r[1:]))
    shown = printed(cp, alpha, P).rjust(8)
    con += ['', 'critical point = ' + shown]
    csv += ['', 'critical point,' + shown]
    return con, csv


def brevant_small(case, alpha):
    return brevant(case.K, case.Y, lambda c: 1 - case.q_exact(c), alpha)


def null_size_large(K, Y):
    """brevant's size P(c) for a Poisson sequence too long to enumerate: the cumulative counts
    backward from Y_K = Y, Y_k given Y_{k+1} = m binomial(m, k/(k+1)), the paths that reach c
    removed at each k; t_k(s) >= c = a/b tested in integers, e = Yk - sK >= 0 and
    b^2 e^2 >= a^2 k (K - k) Y. c > 0 is taken as an exact fraction (the bisection's thresholds, or
    a typed critical point minus 1e-7)."""
    import numpy as np
    from scipy.stats import binom
    s = np.arange(Y + 1)
    steps = [binom.pmf(s[:, None], s[None, :], k / (k + 1)) for k in range(K)]

    def P(c):
        f = Fraction(c)
        a, b = f.numerator, f.denominator
        v = np.zeros(Y + 1)
        v[Y] = 1.0
        for k in range(K - 1, 0, -1):
            v = steps[k] @ v
            for i in range(Y + 1):
                e = Y * k - i * K
                if e >= 0 and b * b * e * e >= a * a * k * (K - k) * Y:
                    v[i] = 0.0
        return Fraction(1 - float(v.sum()))
    return P


def null_size_exact(K, Y):
    """brevant's size P(c) for a Poisson sequence of K positions and total Y, exactly: the Y events
    placed into the K positions (K^Y equally likely ways), counted position by position in integers,
    A_k(s) = sum over r of A_(k-1)(r) C(s, r) ways for s events in the first k positions; the states
    whose t_k(s) = e / sqrt(k (K - k) Y), e = Yk - sK, reaches c are dropped; P(c) = 1 - A_K(Y) / K^Y.
    t_k(s) >= c is tested as sign(e) e^2 >= sign(c) c^2 k (K - k) Y, with c an exact fraction."""
    C = [[math.comb(s, r) for r in range(s + 1)] for s in range(Y + 1)]
    known = {}

    def reaches(k, s, c2):
        e = Y * k - s * K
        return (1 if e >= 0 else -1) * e * e >= c2 * (k * (K - k) * Y)

    def P(c):
        c = Fraction(c)
        if c not in known:
            c2 = (1 if c >= 0 else -1) * c * c
            A = [0 if reaches(1, s, c2) else 1 for s in range(Y + 1)]
            for k in range(2, K + 1):
                A = [0 if k < K and reaches(k, s, c2) else sum(A[r] * C[s][r] for r in range(s + 1))
                     for s in range(Y + 1)]
            known[c] = 1 - Fraction(A[Y], K ** Y)
        return known[c]
    return P


# The printed critical points typed back into elvaso: (label, data file, alpha, change point).
# The data files are in tests/e2e/maxacct1/data unless a folder is named. The last row is the
# benchmark data (its points 2.81531 keep their level and stay as they were).
PRINTED_POINTS = [
    ('coal_05', 'examples/coal_t1.txt', 0.05, 5),
    ('zeros_10', 'cp_zeros.txt', 0.1, 1),
    ('three_01', 'cp_three.txt', 0.01, 2),
    ('five_05', 'cp_five.txt', 0.05, 3),
    ('four_20', 'cp_four.txt', 0.2, 2),
    ('gaps_20', 'cp_gaps.txt', 0.2, 4),
    ('kept_20', 'cp_kept20.txt', 0.2, 1),
    ('kept_05', 'cp_kept05.txt', 0.05, 2),
    ('poi6_05', 'poi6.txt', 0.05, 2),
    ('bench_05', 'tools/bench/maxacct1/poi_even.txt', 0.05, 50),
]


def printed_points():
    """One line per row: label, alpha, change point; then for brevant and for caldrix the nearest
    value of the point found, the point printed and the size at the printed point as elvaso's row
    delta = 0.00 shows it; every such size is at most alpha."""
    lines = ['# label alpha kc brevant:nearest,printed,size caldrix:nearest,printed,size']
    for label, data, alpha, kc in PRINTED_POINTS:
        path = os.path.join(HERE, '..', '..', data) if '/' in data else os.path.join(E2E, 'data', data)
        y = [int(t) for t in open(path).read().split()]
        K, Y = len(y), sum(y)
        P = null_size_large(K, Y) if Y > 400 else null_size_exact(K, Y)
        row = [label, f'{alpha}', str(kc)]
        for rule in ('brevant', 'caldrix'):
            size = P if rule == 'brevant' else (lambda c: P(Fraction(c) - Fraction(1e-7)))
            _, cp = search(size, alpha, rule)
            shown = printed(cp, alpha, P)
            p = entered(P, shown)
            assert p <= Fraction(alpha), (label, rule, shown, float(p))
            row += [f'{cp:.5f}', shown, fx(p, 8, 6)]
            print(label, rule, 'nearest', f'{cp:.5f}', fx(entered(P, f'{cp:.5f}'), 8, 6),
                  'printed', shown, fx(p, 8, 6))
        lines.append(' '.join(row))
    with open(os.path.join(E2E, 'expected', 'printed_points.txt'), 'w') as f:
        f.write(''.join(line + '\n' for line in lines))


def write(name, con, csv):
    # The console block after "Now calculating" (its lines end in "\n"); the whole results file.
    with open(os.path.join(E2E, 'expected', name + '.console'), 'w', newline='') as f:
        f.write(''.join(line + '\n' for line in con))
    with open(os.path.join(E2E, 'expected', name + '.csv'), 'w', newline='') as f:
        f.write(''.join(line + '\r\n' for line in csv))


def main():
    b = Case(*read('bin5.txt', True))
    write('hollin_bin5_p', *p_value(b, 'hollin'))
    write('hollin_bin5_cs', *confidence_set(b, 'hollin'))
    p = Case(*read('poi6.txt', False))
    write('caldrix_poi6_p', *p_value(p, 'caldrix'))
    write('caldrix_poi6_cs', *confidence_set(p, 'caldrix'))
    write('caldrix_poi6_power', *power(p, 'caldrix', 2, alpha=0.05))
    write('caldrix_poi6_power_kc6', *power(p, 'caldrix', 6, alpha=0.1))
    write('elvaso_poi6_p', *p_value(p, 'elvaso'))
    write('elvaso_poi6_cs', *confidence_set(p, 'elvaso'))
    write('elvaso_poi6_power', *power(p, 'elvaso', 3, cp=1.9))
    write('brevant_poi6_05', *brevant_small(p, 0.05))
    write('brevant_poi6_20', *brevant_small(p, 0.2))
    # p-values exactly at the levels of the marks: 1/10 at K0 = 1, 1/20 at K0 = 1, 1/10 at K0 = 5
    write('hollin_mark10_cs', *confidence_set(Case(*read('bin_mark10.txt', True)), 'hollin'))
    write('hollin_mark05_cs', *confidence_set(Case(*read('bin_mark05.txt', True)), 'hollin'))
    m = Case(*read('poi_mark10.txt', False))
    write('caldrix_mark10_cs', *confidence_set(m, 'caldrix'))
    write('elvaso_mark10_cs', *confidence_set(m, 'elvaso'))
    # t_3(18) = 1 exactly: the state reaches the thresholds 1.0 (and others of the bisection)
    e = Case(*read('poi_equal.txt', False))
    write('brevant_equal_05', *brevant_small(e, 0.05))
    write('brevant_equal_30', *brevant_small(e, 0.3))
    # t_4 = t_7 exactly, the largest: the maximum is at 4
    write('hollin_tie_p', *p_value(Case(*read('bin_tie.txt', True)), 'hollin'))
    # 60 zeros and 40 counts of 40: many states meet the thresholds 2.5, 4, ... exactly
    y, _ = read('poi_steps.txt', False)
    write('brevant_steps_05', *brevant(len(y), sum(y), null_size_large(len(y), sum(y)), 0.05))
    # The printed critical points typed back into elvaso
    printed_points()


if __name__ == '__main__':
    main()
