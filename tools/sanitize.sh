#!/usr/bin/env bash
# Build and run every test, the end-to-end runs of the programs included, under AddressSanitizer
# and UndefinedBehaviorSanitizer (the programs that the end-to-end tests start are the sanitized
# builds, and inherit the options below: a finding aborts the program, so that its status, 134,
# is none of the statuses the programs end with).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTESSALY_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:abort_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
