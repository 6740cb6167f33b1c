#!/usr/bin/env bash
# Runs the step-A, step-B and max acc. t2 programs of two builds on the same data files and
# compares what they print and write, byte for byte, with the dates and times masked.
#   tools/bench/compare_console.sh <old build dir> <new build dir> [data file ...]
# Without data files: every data file of the end-to-end tests of these programs. Each program
# runs on every file (a file of the other model is refused alike by both builds). A run that
# takes longer than TIMEOUT seconds (default 120) is reported and skipped; PROGRAMS (paths under
# console/, blank-separated) chooses the programs. Exit status 1 when some output differs.
set -u
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
shift 2
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -eq 0 ]; then
  set -- "$root"/tests/e2e/console/data/* "$root"/tests/e2e/maxacct2/data/*
fi
timeout_s=${TIMEOUT:-120}
default_programs="gorvath/gorvath gorvath/gorvath64 lumbrel/lumbrel lumbrel/kelvry"
default_programs+=" jovane/jovane nettary/nettary fennick/fennick fennick/istrel"
read -r -a programs <<< "${PROGRAMS:-$default_programs}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mask() { sed -E 's#[0-9]{2}/[0-9]{2}/[0-9]{2,4}#<DATE>#g; s#[0-9]{2}:[0-9]{2}:[0-9]{2}#<TIME>#g' "$1"; }
# run <build> <program> <file> <dir>: the program's console text and files in <dir>.
run() {
  local build=$1 prog=$2 file=$3 dir=$4 name
  name=$(basename "$file")
  rm -rf "$dir" && mkdir -p "$dir" && cp "$file" "$dir/$name"
  (cd "$dir" && yes "" | head -c 2000 | timeout "$timeout_s" "$build/console/$prog" "$name" > console.out 2>&1
   echo "status $?" >> console.out)
  if [ "${prog##*/}" = gorvath ] || [ "${prog##*/}" = gorvath64 ] || [ "${prog##*/}" = lumbrel ] ||
     [ "${prog##*/}" = kelvry ]; then
    (cd "$dir" && [ -f "$name.tmp" ] && yes "" | head -c 2000 |
       timeout "$timeout_s" "$build/console/dunmere/dunmere" "$name" > dunmere.out 2>&1; true)
  fi
}
status=0 runs=0 slow=0
for file in "$@"; do
  for prog in "${programs[@]}"; do
    run "$old" "$prog" "$file" "$work/old"
    run "$new" "$prog" "$file" "$work/new"
    runs=$((runs + 1))
    if grep -q "^status 124$" "$work/old/console.out" "$work/new/console.out"; then
      echo "SLOW  ${prog##*/} $(basename "$file")"
      slow=$((slow + 1))
      continue
    fi
    for f in $(cd "$work/old" && ls); do
      if [ ! -f "$work/new/$f" ] || ! cmp -s <(mask "$work/old/$f") <(mask "$work/new/$f"); then
        echo "DIFF  ${prog##*/} $(basename "$file") $f"
        diff <(mask "$work/old/$f") <(mask "$work/new/$f") | head -10
        status=1
      fi
    done
    for f in $(cd "$work/new" && ls); do
      [ -f "$work/old/$f" ] || { echo "NEW   ${prog##*/} $(basename "$file") $f"; status=1; }
    done
  done
done
echo "$runs runs compared, $slow over ${timeout_s}s, status $status"
exit $status
