#!/usr/bin/env bash
# Times whole tessaly runs on the benchmark tables: tools/bench/tessaly_runs.sh <tessaly> <folder>
# [switches 0|1] [timeout seconds] [discard]. <folder> is made afresh with DAT/ (the tables of
# make_tables.py and PRINT.PAR); each table is run once, and its elapsed and processor time, peak
# memory and report size are printed. The reports stay in <folder>/DAT, for comparing two builds
# byte for byte, unless "discard" is given.
set -euo pipefail
bin=$(realpath "$1")
folder=$2
switches=${3:-0}
limit=${4:-600}
discard=${5:-}
here=$(dirname "$(realpath "$0")")
rm -rf "$folder"
/usr/bin/python3 "$here/make_tables.py" "$folder"
for _ in 1 2 3 4 5; do echo "$switches"; done >"$folder/DAT/PRINT.PAR"
cd "$folder"
mapfile -t tables < <(cd DAT && ls -1 *.DAT | LC_ALL=C sort -f)
printf '%-20s %10s %10s %10s %14s\n' table seconds cpu_s peak_KB report_bytes
for i in "${!tables[@]}"; do
  t=${tables[$i]}
  stats=$( { /usr/bin/time -f '%e %U+%S %M' timeout "$limit" sh -c "echo $((i + 1)) | TESSALY_EDITOR= '$bin' >/dev/null"; } 2>&1 | tail -n 1 || true)
  report="DAT/${t%.DAT}.TXT"
  size=$(stat -c %s "$report" 2>/dev/null || echo 0)
  printf '%-20s %10s %10s %10s %14s\n' "$t" ${stats} "$size"
  if [ "$discard" = discard ]; then rm -f "$report"; fi
done
