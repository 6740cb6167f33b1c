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
read -r -a programs <<< "${PROGRAMS:-gorvath lumbrel jovane nettary fennick istrel}"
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

trend 26 170 170 > "$work/gorvath_k26_n170.txt"
trend 25 170 > "$work/lumbrel_k25_t170.txt"
rows 100 1 10 > "$work/jovane_k100_n10.txt"
rows 100 1 > "$work/nettary_k100_t100.txt"
rows 51 2 > "$work/fennick_k51_t102.txt"
rows 100 1 > "$work/fennick_k100_t100.txt"
rows 51 2 6 > "$work/istrel_k51_n6.txt"
rows 100 1 10 > "$work/istrel_k100_n10.txt"

# The data sets of each program, the faster first.
declare -A sets=([gorvath]="gorvath_k26_n170" [lumbrel]="lumbrel_k25_t170" [jovane]="jovane_k100_n10"
                 [nettary]="nettary_k100_t100" [fennick]="fennick_k51_t102 fennick_k100_t100"
                 [istrel]="istrel_k51_n6 istrel_k100_n10")
printf '%-8s %-22s %10s %6s\n' program data cpu_s status
for prog in "${programs[@]}"; do
  if [ -z "${sets[$prog]:-}" ]; then
    echo "$prog: no capacity data set (one of: gorvath lumbrel jovane nettary fennick istrel)" >&2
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
