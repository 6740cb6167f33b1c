#!/usr/bin/env python3
"""Writes the benchmark tables of whole tessaly runs into <folder>/DAT.

Shapes 50x5, 200x10, 500x20 and 1000x10 of counts drawn around five row profiles, each with
orthogonal (0) and change-point (1) contrasts, and the 1000x10 table whose rows fall into many
significant clusters: randint(0, 40) + 5*(i mod 7)*(j mod 3) for row i and column j."""
import os
import random
import sys


def write(path, rows, ctype):
    n, m = len(rows), len(rows[0])
    with open(path, "w") as f:
        f.write(f"{n} {m} 0 {ctype} 0.05\n")
        for r in rows:
            f.write(" ".join(str(x) for x in r) + "\n")


def profiles(n, m, seed):
    rnd = random.Random(seed)
    centers = [[rnd.uniform(0.2, 3.0) for _ in range(m)] for _ in range(5)]
    rows = []
    for i in range(n):
        c = centers[i % 5]
        rows.append([max(0, int(round(rnd.gauss(8 * x, (8 * x) ** 0.5)))) + 1 for x in c])
    return rows


def many_clusters(n, m, seed):
    rnd = random.Random(seed)
    return [[rnd.randint(0, 40) + 5 * (i % 7) * (j % 3) for j in range(m)] for i in range(n)]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "bench"
    dat = os.path.join(folder, "DAT")
    os.makedirs(dat, exist_ok=True)
    for n, m in [(50, 5), (200, 10), (500, 20), (1000, 10)]:
        rows = profiles(n, m, 1000 * n + m)
        for ctype in (0, 1):
            write(os.path.join(dat, f"P{n}X{m}C{ctype}.DAT"), rows, ctype)
    for ctype in (0, 1):
        write(os.path.join(dat, f"MANY1000X10C{ctype}.DAT"), many_clusters(1000, 10, 7), ctype)


if __name__ == "__main__":
    main()
