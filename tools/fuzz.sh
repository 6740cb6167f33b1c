#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for the given number of seconds
# (default 30), at most FUZZ_PARALLEL (default: half the cores) at once, one process each. Each
# run starts from the target's seed corpus and grows a working corpus in build-fuzz/corpus/<target>; a
# finding is written to build-fuzz/findings/<target>/ and fails the script. The last lines of
# each run (executions per second, coverage) are in build-fuzz/logs/<target>.log.
# Usage: tools/fuzz.sh [seconds] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
tools/setup.sh
targets=(tessaly_table tessaly_print_par console_reader gorvath lumbrel dunmere rovanne stringlib quorlin maxacct1
         maxacct2)
(($#)) && targets=("$@")
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"${FUZZ_JOBS:-$(nproc)}" --target "${targets[@]/%/_fuzz}" >/dev/null

declare -A dict=([tessaly_table]=tessaly_table [stringlib]=stringlib [console_reader]=console
                 [gorvath]=console [lumbrel]=console [dunmere]=console [rovanne]=console [quorlin]=console
                 [maxacct1]=console [maxacct2]=console)
run() {
  local t=$1 exe
  exe=$(find build-fuzz/tests/fuzz -name "${t}_fuzz" -type f | head -n 1)
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/findings/$t" build-fuzz/logs
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096
              -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t/")
  [ -n "${dict[$t]:-}" ] && args+=(-dict="tests/fuzz/dict/${dict[$t]}.dict")
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$exe" "${args[@]}" "build-fuzz/corpus/$t" "tests/fuzz/corpus/$t" >"build-fuzz/logs/$t.log" 2>&1
}
parallel=${FUZZ_PARALLEL:-$(($(nproc) / 2 > 0 ? $(nproc) / 2 : 1))}
failed=()
pids=()
names=()
wait_one() {
  local pid=${pids[0]} name=${names[0]}
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
  if wait "$pid"; then
    echo "$name: $(grep -E '^#[0-9]+' "build-fuzz/logs/$name.log" | tail -n 1)"
  else
    echo "$name: FAILED (see build-fuzz/logs/$name.log, build-fuzz/findings/$name/)"
    failed+=("$name")
  fi
}
for t in "${targets[@]}"; do
  ((${#pids[@]} >= parallel)) && wait_one
  run "$t" &
  pids+=($!)
  names+=("$t")
done
while ((${#pids[@]})); do wait_one; done
((${#failed[@]} == 0)) || { echo "fuzzing found faults in: ${failed[*]}"; exit 1; }
