"""Largest roots of a contingency table and their p-values, recomputed from the mathematics.

Shared by mainproc_gof.py and search_oracle.py (Debian's /usr/bin/python3); run on its own it
prints the worked values of the definitions and a simulation check of the change-point tail.

- Contrasts. Orthogonal: any orthonormal basis of the complement of sqrt(column totals) gives
  the same roots, those of the standardized residuals (O - E) / sqrt(E). Change-point: contrast
  k pools the first k columns against the rest, each column weighted by the square root of its
  total, the row scaled to unit length by numpy (not by the closed-form weight).
- Roots: squared singular values of W = H Z' (numpy), Z the table standardized by sqrt(E).
- Distances: the squared length of the contrasts of the weighted profile difference. For
  change-point contrasts this is the cumulative chi-squared form
  R_a R_b / (R_a + R_b) * sum_k T^2 D_k^2 / (CC_k (T - CC_k)), D_k the difference of the
  cumulative profiles at column k; it is used as such, not through H.
- Orthogonal p-value: the alternating series of chi-squared tails
  sum_k (-1/2)^k G(m) G(n) sqrt(pi) G((m+n-1)/2 - k) / (G(m/2) G(n/2) G(m-k) G(n-k) k!)
        * Pr(chi2 with m+n-1-2k df > x)
  evaluated with mpmath at 40 digits (m, n the larger and smaller of NREF - 1 and NC - 1); a
  negative sum is replaced by 2.225074e-308. The series is not a distribution function for small
  x; the program keeps its value within the exact bounds of the tail: the largest root is at
  least a diagonal element of the Wishart matrix (chi-squared with m degrees of freedom, in
  either orientation) and at most its trace (chi-squared with m n).
- Change-point p-value: the two-moment approximation of the largest root of a Wishart matrix
  with nu = NREF - 1 degrees of freedom whose covariance is the Gram matrix H'H of the tested
  table's change-point contrasts (eigenvalues by numpy's symmetric solver; l1 the largest,
  t_j = l1 l_j / (l1 - l_j) over the next p - 1):
      mean     nu l1 + (1 - 2/nu) e1 + (2/nu) e2 / l1
      variance 2 nu l1^2 + ((144 + 32 nu - 2 nu^3) / nu^3) s2 + (2 (nu^2 + 6 nu - 4) / nu^2) e2
  with e1 = sum t_j, s2 = sum t_j^2 and e2 = (e1^2 - s2) / 2 the second elementary symmetric
  function of the t_j (mpmath); matched to g chi2_f with g = V / (2 mean), f = mean / g; the
  tail of g chi2_f at x by the Wilson-Hilferty cube-root normal approximation, with the exact
  normal tail. The program's normal tail is the polynomial of Abramowitz and Stegun 26.2.19,
  whose absolute error is below 1.5e-7 (1.31e-7 at most, checked on a fine grid):
  CHANGE_POINT_TOLERANCE.
  With one degree of freedom the root is y'y for one normal vector y with covariance H'H, a sum
  of l_j chi2_1: its mean and variance are exact, sum l_j and 2 sum l_j^2. Where the moments do
  not give a positive mean, variance, scale and degrees of freedom, the program takes the
  identity-covariance tail at x / l1, an upper bound. Its result is kept within the exact
  bounds: the root is at least u'Wu for the leading eigenvector u (l1 chi2_nu) and at most the
  trace, which lies below l1 chi2_(p nu).
"""
import mpmath as mp
import numpy as np

mp.mp.dps = 40
CHANGE_POINT_TOLERANCE = 1.6e-7
NEGATIVE_SUM = 2.225074e-308


def change_point_contrasts(c):
    m = len(c)
    s = c.sum()
    h = np.zeros((m - 1, m))
    for k in range(1, m):
        left, right = c[:k].sum(), s - c[:k].sum()
        v = np.concatenate([np.sqrt(c[:k]) / left, -np.sqrt(c[k:]) / right])
        h[k - 1] = v / np.linalg.norm(v)
    return h


def roots(t, ctype):
    """The M - 1 squared singular values of W, largest first (zeros past min(N, M - 1))."""
    t = np.asarray(t, dtype=float)
    n, m = t.shape
    r, c, total = t.sum(1), t.sum(0), t.sum()
    e = np.outer(r, c) / total
    if ctype == 0:
        sv = np.linalg.svd((t - e) / np.sqrt(e), compute_uv=False)
    else:
        sv = np.linalg.svd(change_point_contrasts(c) @ (t / np.sqrt(e)).T, compute_uv=False)
    out = np.zeros(m - 1)
    k = min(len(sv), m - 1)
    out[:k] = sv[:k] ** 2
    return out


def largest_root(t, ctype):
    return float(roots(t, ctype)[0])


def distance(t, a, b, ctype):
    """Generalized chi-squared distance between the groups of rows a and b (0-based lists)."""
    t = np.asarray(t, dtype=float)
    c = t.sum(0)
    total = t.sum()
    ra, rb = t[a].sum(), t[b].sum()
    diff = t[a].sum(0) / ra - t[b].sum(0) / rb
    w2 = ra * rb / (ra + rb)
    if ctype == 0:
        return w2 * float(np.sum(total / c * diff ** 2))
    cc = np.cumsum(c)[:-1]
    d = np.cumsum(diff)[:-1]
    return w2 * float(np.sum(total * total * d * d / (cc * (total - cc))))


def chi2_tail(df, x):
    x = mp.mpf(x)
    return mp.gammainc(mp.mpf(df) / 2, x / 2, mp.inf, regularized=True) if x > 0 else mp.mpf(1)


def clamp(p, lower, upper):
    return float(min(max(mp.mpf(p), lower), upper))


def orthogonal_tail(nref, nc, x):
    m, n = max(nref - 1, nc - 1), min(nref - 1, nc - 1)
    if n <= 0:
        return 0.0
    x = mp.mpf(x)
    p = mp.mpf(0)
    for k in range(n):
        coef = (mp.gamma(m) * mp.gamma(n) * mp.sqrt(mp.pi) * mp.gamma(mp.mpf(m + n - 1) / 2 - k) /
                (mp.gamma(mp.mpf(m) / 2) * mp.gamma(mp.mpf(n) / 2) * mp.gamma(m - k) * mp.gamma(n - k) *
                 mp.factorial(k)))
        p += (-mp.mpf(1) / 2) ** k * coef * chi2_tail(m + n - 1 - 2 * k, x)
    if p < 0:
        p = mp.mpf(NEGATIVE_SUM)
    return clamp(p, chi2_tail(m, x), chi2_tail(m * n, x))


def gram_eigenvalues(c):
    """Eigenvalues of the Gram matrix H'H of the change-point contrasts, largest first."""
    h = change_point_contrasts(np.asarray(c, dtype=float))
    return np.sort(np.linalg.eigvalsh(h.T @ h))[::-1]


def change_point_tail(c, nref, x):
    """Two-moment approximation of Pr(largest root > x) for column totals c."""
    lam = [mp.mpf(v) for v in gram_eigenvalues(c)[:len(c) - 1]]
    p, nui = len(lam), nref - 1
    nu = mp.mpf(nui)
    l1 = lam[0]
    if nui == 1:
        mean, var = mp.fsum(lam), 2 * mp.fsum(v * v for v in lam)
    else:
        t = [l1 * v / (l1 - v) for v in lam[1:]]
        e1 = mp.fsum(t)
        s2 = mp.fsum(v * v for v in t)
        e2 = (e1 * e1 - s2) / 2
        mean = nu * l1 + (1 - 2 / nu) * e1 + (2 / nu) * e2 / l1
        var = (2 * nu * l1 ** 2 + (144 + 32 * nu - 2 * nu ** 3) / nu ** 3 * s2 +
               2 * (nu ** 2 + 6 * nu - 4) / nu ** 2 * e2)
    x = mp.mpf(x)
    if mean > 0 and var > 0:
        g = var / (2 * mean)
        f = mean / g
        y = x / g
        if y <= 0:
            q = mp.mpf(1)
        else:
            h = 2 / (9 * f)
            q = mp.ncdf(-(mp.cbrt(y / f) - (1 - h)) / mp.sqrt(h))
    else:
        q = orthogonal_tail(nui + 1, p + 1, x / l1)
    return clamp(q, chi2_tail(nui, x / l1), chi2_tail(p * nui, x / l1))


def p_value(t, ctype, nref):
    """The p-value of the largest root of table t tested with NREF, as tessaly defines it."""
    t = np.asarray(t, dtype=float)
    x = largest_root(t, ctype)
    if ctype == 0:
        return orthogonal_tail(nref, t.shape[1], x)
    return change_point_tail(t.sum(0), nref, x)


def _self_check():
    """Prints the worked values of the routines' definitions and, for the change-point tail, the
    simulated tail of the largest root of W_p(nu, H'H) beside the approximation (they agree to
    some 10 % in the upper tail; the approximation is what the program computes)."""
    print("orthogonal series: 0.00829627 ->", orthogonal_tail(4, 3, 15.0), "; 0.0207390 ->",
          orthogonal_tail(5, 5, 20.0), "; 0.106028 ->", orthogonal_tail(11, 3, 20.0))
    c = np.array([14.0, 12.0, 16.0])
    print("change-point, totals (14, 12, 16), NREF 3: eigenvalues", gram_eigenvalues(c)[:2],
          "; 0.202010 ->", change_point_tail(c, 3, 5.0), "; 0.0461162 ->", change_point_tail(c, 3, 12.0))
    rng = np.random.default_rng(1)
    for c, nref in ((np.array([103, 159, 330, 459, 244, 1186, 593, 424.0]), 8),
                    (np.array([40, 20, 30, 10, 25.0]), 11)):
        lam = gram_eigenvalues(c)[:len(c) - 1]
        x = rng.standard_normal((200_000, nref - 1, len(lam))) * np.sqrt(lam)
        r = np.linalg.eigvalsh(np.einsum("nij,nik->njk", x, x))[:, -1]
        for q in (0.9, 0.95, 0.99):
            point = np.quantile(r, q)
            print("  totals %s, NREF %d: simulated tail %.3f at %.3f, approximation %.4f" %
                  (c.astype(int).tolist(), nref, 1 - q, point, change_point_tail(c, nref, point)))


if __name__ == "__main__":
    _self_check()
