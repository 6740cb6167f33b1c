#!/usr/bin/env bash
# Runs two tessaly builds on the same tables and compares their reports and window output byte
# for byte: tools/bench/compare_reports.sh <old tessaly> <new tessaly> [timeout seconds].
# Tables: the example tables, the tables of the end-to-end search tests and the benchmark tables
# of make_tables.py, each with every print switch off and with every one on. A run stopped by the
# timeout is compared over the part that both builds wrote (cmp then reports EOF on the shorter);
# a build that removes the report of a run that does not reach its end is compared over its
# window output, which carries every report line but the dendrogram.
set -uo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
limit=${3:-120}
here=$(dirname "$(realpath "$0")")
root=$(realpath "$here/../..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tables"
cp "$root"/examples/DAT/*.DAT "$work/tables/"
for d in "$root"/tests/e2e/tessaly_search/data/*/DAT; do
  for t in "$d"/*.DAT; do cp "$t" "$work/tables/$(basename "$(dirname "$d")")_$(basename "$t")"; done
done
/usr/bin/python3 "$here/make_tables.py" "$work/bench" && cp "$work"/bench/DAT/*.DAT "$work/tables/"
status=0
for switches in 0 1; do
  for t in "$work"/tables/*.DAT; do
    name=$(basename "$t")
    for build in old new; do
      dir="$work/run_$build"
      rm -rf "$dir" && mkdir -p "$dir/DAT"
      cp "$t" "$dir/DAT/"
      for _ in 1 2 3 4 5; do echo "$switches"; done >"$dir/DAT/PRINT.PAR"
      bin=$old; [ "$build" = new ] && bin=$new
      (cd "$dir" && echo 1 | TESSALY_EDITOR= timeout "$limit" "$bin" >window.txt 2>&1)
      echo $? >"$dir/status"
    done
    report=$(cd "$work/run_old/DAT" && ls *.TXT 2>/dev/null | head -n 1)
    verdict=same
    stopped=no
    [ "$(cat "$work/run_old/status")" = 124 ] || [ "$(cat "$work/run_new/status")" = 124 ] && stopped=yes
    for f in "DAT/$report" window.txt status; do
      [ "$f" = status ] && [ "$stopped" = yes ] && continue
      if [ "$stopped" = yes ] && [ "$f" = "DAT/$report" ] &&
         { [ ! -e "$work/run_old/$f" ] || [ ! -e "$work/run_new/$f" ]; }; then
        continue
      fi
      if ! cmp -s "$work/run_old/$f" "$work/run_new/$f"; then
        says=$(cmp "$work/run_old/$f" "$work/run_new/$f" 2>&1)
        if [[ "$says" == *"EOF on"* ]]; then
          verdict="same over the common part ($f)"
        else
          verdict="DIFFERENT ($f: $(cmp "$work/run_old/$f" "$work/run_new/$f" 2>&1 | head -n 1))"
          status=1
        fi
      fi
    done
    size=$(stat -c %s "$work/run_new/DAT/$report" 2>/dev/null || echo 0)
    [ "$stopped" = yes ] && verdict="$verdict (stopped at ${limit} s)"
    printf 'switches %s  %-28s %14s bytes  %s\n' "$switches" "$name" "$size" "$verdict"
  done
done
exit $status
