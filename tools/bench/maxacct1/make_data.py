#!/usr/bin/python3
"""Writes the max acc. t1 benchmark data sets (K = 100 records, total 1754) into this folder:

    /usr/bin/python3 tools/bench/maxacct1/make_data.py

poi_even.txt    Poisson, counts 8..27 at random, the rest in the last record
poi_change.txt  Poisson, a lower rate over the first 40 records
bin_narrow.txt  binomial, trials = successes + 0..60
bin_wide.txt    binomial, 1754 trials per record (rate about 1 %)
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
K, TOTAL = 100, 1754


def shares(gen, low, high, first=0, first_low=None, first_high=None):
    left, out = TOTAL, []
    for k in range(1, K + 1):
        lo, hi = (first_low, first_high) if k <= first else (low, high)
        share = left if k == K else min(left, gen.randint(lo, hi))
        out.append(share)
        left -= share
    return out


def write(name, rows):
    with open(os.path.join(HERE, name), 'w') as f:
        f.write(''.join(' '.join(str(v) for v in r) + '\n' for r in rows))


def main():
    gen = random.Random(7)
    write('poi_even.txt', [[y] for y in shares(gen, 8, 27)])
    write('poi_change.txt', [[y] for y in shares(gen, 12, 24, first=40, first_low=6, first_high=16)])
    y = shares(gen, 8, 27)
    write('bin_narrow.txt', [[v, v + gen.randint(0, 60)] for v in y])
    y = shares(gen, 8, 27)
    write('bin_wide.txt', [[v, 1754] for v in y])


if __name__ == '__main__':
    main()
