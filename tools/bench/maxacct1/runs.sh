#!/usr/bin/env bash
# Runs hollin, caldrix, elvaso and brevant in every option on the end-to-end data and on the
# benchmark data of this folder, and prints the processor time of each run:
#   tools/bench/maxacct1/runs.sh <build> <folder> [timeout seconds]
# <build> is a build tree (its console/<program>/<program>); <folder> is made afresh and keeps, per
# run, the console text (stdout), the results file and the exit status, so that two builds can be
# compared byte for byte with `diff -r`. The programs write no dates.
set -euo pipefail
build=$(realpath "$1")
folder=$2
limit=${3:-600}
here=$(dirname "$(realpath "$0")")
root=$(realpath "$here/../../..")
rm -rf "$folder" && mkdir -p "$folder"
folder=$(realpath "$folder")

# name program data answers
runs=()
add() { runs+=("$1|$2|$3|$4"); }
for d in bin5.txt bin_narrow.txt bin_wide.txt; do
  add "hollin_p_$d" hollin "$d" "1\n$d\n\n"
  add "hollin_cs_$d" hollin "$d" "2\n$d\n\n"
done
for d in poi6.txt poi_even.txt poi_change.txt; do
  for prog in caldrix elvaso; do
    add "${prog}_p_$d" $prog "$d" "1\n$d\n\n"
    add "${prog}_cs_$d" $prog "$d" "3\n$d\n\n"
  done
  add "caldrix_power_$d" caldrix "$d" "2\n$d\n2\n0.05\n\n"
  add "caldrix_power50_$d" caldrix "$d" "2\n$d\n50\n0.05\n\n"
  add "elvaso_power_$d" elvaso "$d" "2\n$d\n3\n1.9\n\n"
  add "elvaso_power50_$d" elvaso "$d" "2\n$d\n50\n3.2\n\n"
  for a in 0.05 0.2; do add "brevant_${a}_$d" brevant "$d" "$d\n$a\n\n"; done
done

printf '%-34s %8s\n' run cpu_s
for r in "${runs[@]}"; do
  IFS='|' read -r name prog data answers <<<"$r"
  dir="$folder/$name"
  mkdir -p "$dir"
  src="$here/$data"
  [ -f "$src" ] || src="$root/tests/e2e/maxacct1/data/$data"
  cp "$src" "$dir/$data"
  set +e
  cpu=$( { cd "$dir" && printf "$answers" | /usr/bin/time -f '%U' timeout "$limit" "$build/console/$prog/$prog" >stdout; echo $? >status; } 2>&1 | tail -n 1)
  set -e
  rm "$dir/$data"
  printf '%-34s %8s\n' "$name" "$cpu"
done
