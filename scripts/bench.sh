#!/usr/bin/env bash
# Runs every benchmark binary under bench/.
set -euo pipefail
BUILD_DIR="${1:-build}"
status=0
for b in "$BUILD_DIR"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
exit $status
