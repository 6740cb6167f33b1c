#!/usr/bin/env bash
# Set up, build, and run tessaly on the first table of examples/DAT with no editor; show the report.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tessaly
cd examples
echo 1 | TESSALY_EDITOR= ../build/tessaly/MainProc/tessaly
report=$(ls -t DAT/*.TXT | head -n 1)
echo "==== $report"
cat "$report"
