#!/usr/bin/python3
"""Reference sequences and counts for MATHLIB's generators and counters, from sympy and itertools:
  PART n          sympy partitions(n), in sympy's own (reverse lexicographic) order, padded to n;
  PARTM n m       sympy partitions(n, m=m) (at most m parts), in sympy's order, padded to m;
  MPERM v...      sympy multiset_permutations(v), in sympy's own (lexicographic) order;
  MCOMB k u...    sympy multiset_combinations of the multiset with multiplicities u, size k, as
                  multiplicity vectors sorted colexicographically (last position first);
  REPCOMB n k     itertools.combinations_with_replacement(1..n, k), sorted colexicographically;
  COMPOM n m      the m-tuples of itertools.product(0..n) with sum n, sorted colexicographically;
  PERM n k        itertools.permutations(1..n, k), sorted (the set; the order is checked elsewhere);
and counts: NPART n = npartitions(n); NPARTM n m = nT(n, 1) + ... + nT(n, m); NMULTCOMB k u... =
nC(multiset, k); NMULTPERM v... = nP(v, len(v)); NREPCOMB n k = binomial(n + k - 1, k);
NPERM n k = n! / (n - k)!. A count of 2^63 or more is written as 2^63 - 1.
Writes tessaly/MathLIB/testdata/sympy_sequences.inc. Run from the repository root:
  /usr/bin/python3 tools/oracles/mathlib_sympy.py
"""
import itertools

from sympy import binomial, ff, npartitions
from sympy.functions.combinatorial.numbers import nC, nP, nT
from sympy.utilities.iterables import multiset_combinations, multiset_permutations, partitions

OUT = "tessaly/MathLIB/testdata/sympy_sequences.inc"


def colex(rows):
    return sorted(rows, key=lambda r: tuple(reversed(r)))


def parts(p, width):
    row = []
    for size in sorted(p, reverse=True):
        row += [size] * p[size]
    return row + [0] * (width - len(row))


def multiset(u):
    return [i + 1 for i, c in enumerate(u) for _ in range(c)]


sequences = []  # (kind, args, rows)
counts = []     # (kind, args, value)

for n in range(1, 13):
    sequences.append(("PART", [n], [parts(p, n) for p in partitions(n)]))
for n in range(1, 11):
    for m in range(1, n + 2):
        sequences.append(("PARTM", [n, m], [parts(p, m) for p in partitions(n, m=m)]))
for v in ([5], [2, 1, 2], [3, 1, 2], [1, 1, 1, 1], [4, -3, 4, 0, -3], [1, 2, 2, 3, 3, 3],
          [2, 2, 1, 1, 2, 1, 3], [6, 5, 4, 3, 2, 1]):
    sequences.append(("MPERM", v, [list(p) for p in multiset_permutations(v)]))
for u in ([2, 1, 2], [3], [1, 1, 1, 1], [0, 2, 3], [2, 0, 1, 3], [4, 4], [1, 3, 0, 2, 1]):
    for k in range(1, sum(u) + 1):
        rows = [[c.count(i + 1) for i in range(len(u))] for c in multiset_combinations(multiset(u), k)]
        sequences.append(("MCOMB", [k] + u, colex(rows)))
for n in range(1, 6):
    for k in range(1, 5):
        rows = [list(c) for c in itertools.combinations_with_replacement(range(1, n + 1), k)]
        sequences.append(("REPCOMB", [n, k], colex(rows)))
        rows = [list(x) for x in itertools.product(range(n + 1), repeat=k) if sum(x) == n]
        sequences.append(("COMPOM", [n, k], colex(rows)))
for n in range(1, 7):
    for k in range(1, n + 1):
        sequences.append(("PERM", [n, k], sorted(list(p) for p in itertools.permutations(range(1, n + 1), k))))

for n in range(0, 131):
    counts.append(("NPART", [n], int(npartitions(n)) if n >= 1 else 0))
for n in range(1, 131, 7):
    for m in range(1, n + 2, 3):
        counts.append(("NPARTM", [n, m], sum(int(nT(n, j)) for j in range(1, min(m, n) + 1))))
for u in ([2, 1, 2], [1] * 40, [3] * 12, [5, 0, 7, 2, 9], [1000, 2000, 3000]):
    for k in sorted({1, 2, 3, sum(u) // 3, sum(u) // 2, sum(u) - 1, sum(u), sum(u) + 1}):
        ms = multiset(u)
        counts.append(("NMULTCOMB", [k] + u, int(nC(ms, k)) if k <= len(ms) else 0))
for v in ([1, 1, 2, 2, 3], [7] * 9, list(range(12)), list(range(13)), [1] * 16 + [2] * 16, [1] * 17 + [2] * 17,
          [3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9]):
    counts.append(("NMULTPERM", v, int(nP(v, len(v)))))
for n in (1, 2, 3, 10, 30, 1000, 65535, 65536):
    for k in (0, 1, 2, 5, 16):
        counts.append(("NREPCOMB", [n, k], int(binomial(n + k - 1, k))))
for n in (1, 5, 12, 13, 20, 2147483647):
    for k in (1, 2, 5, 12, 13):
        if k <= n:
            counts.append(("NPERM", [n, k], int(ff(n, k))))


KINDS = ["PART", "PARTM", "MPERM", "MCOMB", "REPCOMB", "COMPOM", "PERM",
         "NPART", "NPARTM", "NMULTCOMB", "NMULTPERM", "NREPCOMB", "NPERM"]


def ints(v):
    return ",".join(str(x) for x in v)


# Flat integer streams, which compile fast: a sequence is kind, argument count, the arguments,
# row count, width, then the rows; a count is kind, argument count, the arguments, then the count.
with open(OUT, "w") as f:
    f.write("// Written by tools/oracles/mathlib_sympy.py (sympy and itertools); do not edit.\n")
    f.write("// Kinds: " + " ".join("%d %s" % (i, k) for i, k in enumerate(KINDS)) + "\n")
    f.write("// Sequences: kind, argument count, arguments, row count, width, rows.\n")
    f.write("#define MATHLIB_SYMPY_SEQUENCES \\\n")
    for kind, args, rows in sequences:
        head = [KINDS.index(kind), len(args)] + args + [len(rows), len(rows[0])]
        f.write("  %s, %s, \\\n" % (ints(head), ints(x for r in rows for x in r)))
    f.write("\n// Counts: kind, argument count, arguments, exact count.\n#define MATHLIB_SYMPY_COUNTS \\\n")
    for kind, args, value in counts:
        value = min(value, 2**63 - 1)
        f.write("  %s, %dLL, \\\n" % (ints([KINDS.index(kind), len(args)] + args), value))
    f.write("\n")
