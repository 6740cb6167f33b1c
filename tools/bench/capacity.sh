#!/usr/bin/env bash
# Times the step-A and max acc. t2 programs of one build on their data sets at capacity:
#   tools/bench/capacity.sh <build dir>
# The data sets are written into a temporary folder (the same data as the benchmarks of
# console/cumchi and console/maxacct2):
#   gorvath  26 rows of 170 trials, a total of 170 (counts with a mild trend)
#   lumbrel  25 rows, a total of 170 (the same kind of counts)
#   jovane   100 rows of 10 trials, one success each
#   nettary  100 rows, one count each
#   fennick  51 rows of two counts, and 100 rows of one count
#   istrel   51 rows of 6 trials and two successes, and 100 rows of 10 trials and one success
# and random data at realistic totals (fixed seeds; a rate or a share rising linearly over the rows;
# the totals below are what the seeds give):
#   gorvath    25 rows of 145..169 trials, rates 0.45..0.72, total 2353 of 3991 trials
#   gorvath    26 rows of 170 trials, rates 0.30..0.49, total 1724
#   gorvath64  51 rows of 60 trials, rates 0.40..0.58, total 1492
#   lumbrel    25 rows, total 3000 (shares 1..2)      kelvry   50 rows, total 2000 (shares 1..2)
#   jovane     100 rows of 10 trials, rates 0.20..0.40, total 303
#   nettary    100 rows, total 300 (shares 1..3)      fennick  100 rows, total 300 (shares 1..3)
#   istrel     100 rows of 10 trials, rates 0.20..0.40, total 314
# Every prompt is answered with an empty line. One line per run: program, data set, CPU seconds
# (user + system) and exit status; 124 means the run took longer than TIMEOUT seconds (default
# 600) and was stopped, 128 + n that signal n ended it. PROGRAMS (program names, blank-separated) chooses the programs.
set -u
if [ $# -ne 1 ] || [ ! -d "$1/console" ]; then
  echo "usage: $0 <build dir> (a folder with the programs under console/)" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
timeout_s=${TIMEOUT:-600}
read -r -a programs <<< "${PROGRAMS:-gorvath gorvath64 lumbrel kelvry jovane nettary fennick istrel}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# rows <K> <count> [trials]: positions 1..K with the same count (and trials) in every row.
rows() { awk -v K="$1" -v c="$2" -v n="${3:-}" 'BEGIN {
  for (k = 1; k <= K; ++k) print k, c (n == "" ? "" : " " n) }'; }
# trend <K> <total> [trials]: counts (k * 5) mod 3, one more in the second half, then raised or
# lowered one at a time at every seventh row (cyclically) until they sum to <total>.
trend() { awk -v K="$1" -v total="$2" -v n="${3:-}" 'BEGIN {
  sum = 0
  for (k = 0; k < K; ++k) { y[k] = (k * 5) % 3 + (2 * k >= K ? 1 : 0); sum += y[k] }
  for (i = 0; sum != total; i += 7) {
    j = i % K
    if (sum < total) { ++y[j]; ++sum } else if (y[j] > 0) { --y[j]; --sum }
  }
  for (k = 0; k < K; ++k) print k + 1, y[k] (n == "" ? "" : " " n) }'; }

# The random data: a Lehmer generator (multiplier 48271 modulo 2^31 - 1) in exact integer
# arithmetic, so that every awk gives the same data for a seed (the first ten draws unused).
# binomial <seed> <K> <trials low> <trials high> <rate first row> <rate last row>: positions 1..K,
# trials drawn uniformly between the two bounds, each trial a success with the row's rate.
binomial() { awk -v seed="$1" -v K="$2" -v nlo="$3" -v nhi="$4" -v plo="$5" -v phi="$6" '
  function u() { seed = (seed * 48271) % 2147483647; return seed / 2147483647 }
  BEGIN {
    for (i = 0; i < 10; ++i) u()  # away from the small seed
    for (k = 1; k <= K; ++k) {
      n = nlo + int(u() * (nhi - nlo + 1)); p = plo + (phi - plo) * (k - 1) / (K - 1); y = 0
      for (i = 0; i < n; ++i) if (u() < p) ++y
      print k, y, n
    }
  }'; }
# shares <seed> <K> <total> <share first row> <share last row>: positions 1..K, <total> counts put
# one at a time into a row drawn with probability proportional to its share (Poisson counts
# given their total).
shares() { awk -v seed="$1" -v K="$2" -v total="$3" -v wlo="$4" -v whi="$5" '
  function u() { seed = (seed * 48271) % 2147483647; return seed / 2147483647 }
  BEGIN {
    for (i = 0; i < 10; ++i) u()  # away from the small seed
    sum = 0
    for (k = 1; k <= K; ++k) { sum += wlo + (whi - wlo) * (k - 1) / (K - 1); cum[k] = sum; y[k] = 0 }
    for (i = 0; i < total; ++i) {
      r = u() * sum
      for (k = 1; k < K && cum[k] <= r; ++k) {}
      ++y[k]
    }
    for (k = 1; k <= K; ++k) print k, y[k]
  }'; }

trend 26 170 170 > "$work/gorvath_k26_n170.txt"
trend 25 170 > "$work/lumbrel_k25_t170.txt"
rows 100 1 10 > "$work/jovane_k100_n10.txt"
rows 100 1 > "$work/nettary_k100_t100.txt"
rows 51 2 > "$work/fennick_k51_t102.txt"
rows 100 1 > "$work/fennick_k100_t100.txt"
rows 51 2 6 > "$work/istrel_k51_n6.txt"
rows 100 1 10 > "$work/istrel_k100_n10.txt"
binomial 1001 25 145 169 0.45 0.72 > "$work/gorvath_k25_n157_y2353.txt"
binomial 1002 26 170 170 0.30 0.49 > "$work/gorvath_k26_n170_y1724.txt"
binomial 1003 51 60 60 0.40 0.58 > "$work/gorvath64_k51_n60_y1492.txt"
shares 1004 25 3000 1 2 > "$work/lumbrel_k25_t3000.txt"
shares 1005 50 2000 1 2 > "$work/kelvry_k50_t2000.txt"
binomial 1006 100 10 10 0.20 0.40 > "$work/jovane_k100_n10_y303.txt"
shares 1007 100 300 1 3 > "$work/nettary_k100_t300.txt"
shares 1008 100 300 1 3 > "$work/fennick_k100_t300.txt"
binomial 1009 100 10 10 0.20 0.40 > "$work/istrel_k100_n10_y314.txt"

# The data sets of each program, the faster first.
declare -A sets=([gorvath]="gorvath_k26_n170 gorvath_k26_n170_y1724 gorvath_k25_n157_y2353"
                 [gorvath64]="gorvath64_k51_n60_y1492"
                 [lumbrel]="lumbrel_k25_t170 lumbrel_k25_t3000" [kelvry]="kelvry_k50_t2000"
                 [jovane]="jovane_k100_n10 jovane_k100_n10_y303" [nettary]="nettary_k100_t100 nettary_k100_t300"
                 [fennick]="fennick_k51_t102 fennick_k100_t100 fennick_k100_t300"
                 [istrel]="istrel_k51_n6 istrel_k100_n10 istrel_k100_n10_y314")
printf '%-8s %-22s %10s %6s\n' program data cpu_s status
for prog in "${programs[@]}"; do
  if [ -z "${sets[$prog]:-}" ]; then
    echo "$prog: no capacity data set (one of: ${!sets[*]})" >&2
    continue
  fi
  bin=
  for f in "$build"/console/*/"$prog"; do
    if [ -f "$f" ] && [ -x "$f" ]; then bin=$f; break; fi
  done
  if [ -z "$bin" ]; then
    echo "$prog: no such program under $build/console" >&2
    continue
  fi
  for set in ${sets[$prog]}; do
    dir="$work/run"
    rm -rf "$dir" && mkdir -p "$dir" && cp "$work/$set.txt" "$dir/"
    (cd "$dir" && yes "" | head -c 2000 |
       /usr/bin/time -f '%U %S' -o time.out timeout "$timeout_s" "$bin" "$set.txt" > console.out 2>&1)
    status=$?
    read -r user sys < <(tail -n 1 "$dir/time.out")
    printf '%-8s %-22s %10.2f %6s\n' "$prog" "$set" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$status"
  done
done

# CPU seconds of the build at f41b363, before the lattice kept only its probable states (one run
# each, on a shared machine, two runs at a time, TIMEOUT=300; "> 300": stopped at 300 s of wall
# time, with the CPU seconds it had used by then):
#   gorvath   gorvath_k26_n170 2.56, gorvath_k26_n170_y1724 > 300 (282), gorvath_k25_n157_y2353 > 300 (247)
#   gorvath64 gorvath64_k51_n60_y1492 276.53
#   lumbrel   lumbrel_k25_t170 2.09, lumbrel_k25_t3000 > 300 (290)
#   kelvry    kelvry_k50_t2000 > 300 (245)
#   jovane    jovane_k100_n10 2.34, jovane_k100_n10_y303 18.94
#   nettary   nettary_k100_t100 2.51, nettary_k100_t300 46.69
#   fennick   fennick_k51_t102 1.11, fennick_k100_t100 5.35, fennick_k100_t300 77.77
#   istrel    istrel_k51_n6 0.73, istrel_k100_n10 3.57, istrel_k100_n10_y314 33.81
