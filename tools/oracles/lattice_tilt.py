#!/usr/bin/python3
"""Maximum-likelihood natural parameters of independent binomial or Poisson rows, for the tilt tests.

Each case has positions x_k, counts y_k (and trials n_k for the binomial model) and a linear model
eta_k = sum_j beta_j c_j(k) in the covariates (1, x_k) or (1, x_k, u_k) with u_k = x_{P+1} - x_k for
rows k <= P (1-based) and 0 beyond. The estimate is found twice over, independently of the C++ fit:
scipy.optimize.minimize (trust-exact, analytic gradient and Hessian) on standardised covariates
gives a start, and mpmath.findroot (multidimensional Newton at 50 digits) solves the score
equations sum_k c_j(k) (y_k - E[y_k]) = 0 in the raw coefficients from there. The script checks that
the scores vanish and writes the cases with eta_k to 25 significant digits as C++ initialisers to
console/common/lattice/tilt_oracle.inc.

Run: /usr/bin/python3 tools/oracles/lattice_tilt.py
"""
import math
import os
import random

import mpmath
import numpy as np
from scipy.optimize import minimize

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "console", "common", "lattice", "tilt_oracle.inc")
mpmath.mp.dps = 50


def covariates(x, P):
    cols = [[1] * len(x), list(x)]
    if P:
        cols.append([x[P] - x[k] if k < P else 0 for k in range(len(x))])
    return cols


def mean_of(binomial, eta, n):
    if binomial:
        return n / (1 + mpmath.exp(-eta))
    return mpmath.exp(eta)


def fit(binomial, cols, y, n):
    K, J = len(y), len(cols)
    # Start: scipy on standardised covariates (the constant left as it is).
    Z = np.array(cols, dtype=float).T
    for j in range(1, J):
        Z[:, j] = (Z[:, j] - Z[:, j].mean()) / Z[:, j].std()
    yv, nv = np.array(y, dtype=float), np.array(n if binomial else [0] * K, dtype=float)

    def negll(b):
        e = Z @ b
        A = nv * np.logaddexp(0, e) if binomial else np.exp(e)
        return -(yv @ e - A.sum())

    def grad(b):
        e = Z @ b
        mu = nv / (1 + np.exp(-e)) if binomial else np.exp(e)
        return -(Z.T @ (yv - mu))

    def hess(b):
        e = Z @ b
        w = nv * np.exp(-np.logaddexp(0, e) - np.logaddexp(0, -e)) if binomial else np.exp(e)
        return Z.T @ (Z * w[:, None])

    r = minimize(negll, np.zeros(J), jac=grad, hess=hess, method="trust-exact",
                 options={"gtol": 1e-10, "maxiter": 500})
    # Raw coefficients of the same eta: beta_0 absorbs the centring.
    b = [0.0] * J
    b[0] = r.x[0]
    for j in range(1, J):
        m, s = float(np.mean(cols[j])), float(np.std(cols[j]))
        b[j] = r.x[j] / s
        b[0] -= r.x[j] * m / s
    C = [[mpmath.mpf(v) for v in c] for c in cols]
    Y = [mpmath.mpf(v) for v in y]
    N = [mpmath.mpf(v) for v in (n if binomial else [0] * K)]

    def eta_of(beta):
        return [sum(beta[j] * C[j][k] for j in range(J)) for k in range(K)]

    def scores(*beta):
        e = eta_of(beta)
        return [sum(C[j][k] * (Y[k] - mean_of(binomial, e[k], N[k])) for k in range(K)) for j in range(J)]

    def jacobian(*beta):
        e = eta_of(beta)
        w = [N[k] * mpmath.exp(e[k]) / (1 + mpmath.exp(e[k])) ** 2 if binomial else mpmath.exp(e[k]) for k in range(K)]
        return [[-sum(C[i][k] * C[j][k] * w[k] for k in range(K)) for j in range(J)] for i in range(J)]

    beta = mpmath.findroot(scores, [mpmath.mpf(v) for v in b], J=jacobian, tol=mpmath.mpf(10) ** -60,
                           maxsteps=200)
    beta = [beta[j] for j in range(J)] if J > 1 else [beta]
    eta = eta_of(beta)
    # The scores, relative to the size of each statistic, must vanish.
    for j, s in enumerate(scores(*beta)):
        size = sum(abs(C[j][k]) * (Y[k] + 1) for k in range(K))
        assert abs(s) <= mpmath.mpf(10) ** -40 * size, (j, s)
    return eta


def cases():
    rnd = random.Random(20261216)
    out = []
    x = list(range(1, 11))
    out.append(("binomial spike", True, x, 0, [0, 0, 0, 0, 30, 30, 0, 0, 0, 0], [50] * 10))
    out.append(("Poisson spike", False, x, 0, [0, 0, 0, 0, 40, 0, 0, 0, 0, 0], None))
    wide = [1, 2, 1000000, 1000001, 2000000, 2000001]
    out.append(("binomial wide gaps", True, wide, 0, [2, 1, 3, 1, 3, 0], [2, 2, 4, 2, 3, 4]))
    out.append(("Poisson wide gaps, hinge", False, wide, 3, [2, 1, 3, 1, 3, 0], None))
    # Binomial, hinge at P = 4, positions x 1e6 at irregular gaps.
    xs = [1000000 * v for v in (1, 2, 4, 5, 7, 8, 10, 13, 14, 16)]
    n = [rnd.randint(20, 60) for _ in xs]
    y = [sum(rnd.random() < 0.2 + 0.04 * k for _ in range(n[k])) for k in range(len(xs))]
    out.append(("binomial x1e6, hinge", True, xs, 4, y, n))
    # Poisson, positions spread over the 32-bit range, hinge at P = 3.
    xs = [0, 1, 3, 1000, 1 << 20, 1 << 30, (1 << 31) - 5, (1 << 31) - 1]
    y = [3, 5, 2, 4, 6, 9, 12, 10]
    out.append(("Poisson 2^31 range, hinge", False, xs, 3, y, None))
    # Binomial, positions close together near the top of the 32-bit range (covariates nearly
    # collinear unless centred).
    xs = [2147483000 + 37 * k + (k * k) % 5 for k in range(9)]
    n = [rnd.randint(5, 40) for _ in xs]
    y = [sum(rnd.random() < 0.7 - 0.06 * k for _ in range(n[k])) for k in range(len(xs))]
    out.append(("binomial near 2^31", True, xs, 0, y, n))
    # Poisson K = 25, total about 3000.
    xs = list(range(1, 26))
    y = [sum(1 for _ in range(400) if rnd.random() < (0.2 + 0.012 * k) * 0.6) for k in range(25)]
    out.append(("Poisson K=25", False, xs, 0, y, None))
    # Binomial K = 100, ten trials a row, hinge at P = 50.
    xs = list(range(1, 101))
    n = [10] * 100
    y = [sum(rnd.random() < 0.1 + 0.004 * k for _ in range(10)) for k in range(100)]
    out.append(("binomial K=100, hinge", True, xs, 50, y, n))
    return out


def literal(v):
    return mpmath.nstr(v, 25, min_fixed=-5, max_fixed=25) + "L"


def main():
    lines = ["// Written by tools/oracles/lattice_tilt.py (scipy %s start, mpmath %s Newton at 50 digits); do not edit."
             % (__import__("scipy").__version__, mpmath.__version__),
             "// {name, binomial, hinge row P (0: covariates (1, x)), x, y, n, eta}"]
    for name, binomial, x, P, y, n in cases():
        eta = fit(binomial, covariates(x, P), y, n)
        fmt = lambda vs: "{" + ", ".join(str(v) + ".0L" for v in vs) + "}"
        lines.append("{\"%s\", %s, %d,\n %s,\n %s,\n %s,\n {%s}}," % (
            name, "true" if binomial else "false", P, fmt(x), fmt(y), fmt(n) if n else "{}",
            ", ".join(literal(e) for e in eta)))
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote", os.path.normpath(OUT))


if __name__ == "__main__":
    main()
