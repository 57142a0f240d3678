#!/usr/bin/env bash
# Builds the fuzz targets with g++ 12, AddressSanitizer, UndefinedBehaviorSanitizer and GCC's
# coverage hooks, linked to the libFuzzer engine of libclang-rt-16-dev, into build-fuzz (or
# $FUZZ_BUILD_DIR), then runs each target in process from its seed corpus.
#
#   FUZZ_MINUTES=10        minutes per target (0: build only)
#   FUZZ_TARGETS="vdf"     only these targets (names without the fuzz_ prefix)
#   FUZZ_JOBS=6            targets at once (at most min(6, nproc))
#   FUZZ_MERGE=1           afterwards, minimise the inputs of <build dir>/corpus/<target>/ that reach
#                          new coverage (-merge=1) and add the small ones to its seed corpus
#                          (under 4 KiB each, that corpus under 256 KiB in all)
#
# Prints one summary line per target. Reproducers go to <build dir>/crashes/<target>/, new
# corpus inputs to <build dir>/corpus/<target>/, logs to <build dir>/logs/; a finding makes the
# script exit 1.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
MINUTES="${FUZZ_MINUTES:-10}"
ENGINE_SRC=/usr/lib/llvm-16/lib/clang/16/lib/linux/libclang_rt.fuzzer-x86_64.a

if [ ! -f "$ENGINE_SRC" ]; then
  echo "fuzz: $ENGINE_SRC not found (Debian package libclang-rt-16-dev)" >&2
  exit 1
fi
mkdir -p "$BUILD_DIR"
BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"

# libFuzzer 16 defines __sanitizer_cov_trace_pc only to abort; a copy with that symbol weak lets
# tests/fuzz/coverage_hook.cpp supply the one GCC's trace-pc calls.
ENGINE="$BUILD_DIR/libfuzzer-engine.a"
if [ ! -f "$ENGINE" ] || [ "$ENGINE_SRC" -nt "$ENGINE" ]; then
  objcopy --weaken-symbol=__sanitizer_cov_trace_pc "$ENGINE_SRC" "$ENGINE.tmp"
  mv "$ENGINE.tmp" "$ENGINE"
fi

rm -rf "$BUILD_DIR/fuzz-targets"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVADA_FUZZ=ON -DVADA_TESTS=ON \
  -DVADA_FUZZ_ENGINE="$ENGINE" -DCMAKE_C_COMPILER=gcc-12 -DCMAKE_CXX_COMPILER=g++-12 >/dev/null

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a names <<<"$FUZZ_TARGETS"
else
  mapfile -t names < <(find "$BUILD_DIR/fuzz-targets" -name '*.conf' -printf '%f\n' | sed 's/\.conf$//' | sort)
fi
if [ ${#names[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets" >&2
  exit 1
fi
targets=()
for n in "${names[@]}"; do
  if [ ! -f "$BUILD_DIR/fuzz-targets/$n.conf" ]; then
    echo "fuzz: no fuzz target $n" >&2
    exit 1
  fi
  targets+=("fuzz_$n")
done
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"
echo "fuzz: built ${targets[*]} in $BUILD_DIR"

conf() { sed -n "s/^$2=//p" "$BUILD_DIR/fuzz-targets/$1.conf"; }

merge_target() {
  local n="$1" binary corpus max_len work
  binary="$(conf "$n" binary)"
  corpus="$(conf "$n" corpus)"
  max_len="$(conf "$n" max_len)"
  [ -d "$BUILD_DIR/corpus/$n" ] || return 0
  work="$(mktemp -d)"
  mkdir -p "$work/merged" "$corpus"
  cp -r "$corpus/." "$work/merged/"
  # Adds to merged/ the inputs that reach edges not reached by its seed corpus (hit counts aside).
  "$binary" -merge=1 -use_counters=0 -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 "$work/merged" "$BUILD_DIR/corpus/$n" \
    >"$BUILD_DIR/logs/$n.merge.log" 2>&1 || true
  local total added=0
  total=$(du -sb "$corpus" | cut -f1)
  while read -r size file; do
    [ "$size" -lt 4096 ] || break
    [ $((total + size)) -le 262144 ] || break
    cp "$file" "$corpus/"
    total=$((total + size))
    added=$((added + 1))
  done < <(find "$work/merged" -type f -printf '%s %p\n' | while read -r size file; do
    [ -e "$corpus/$(basename "$file")" ] || echo "$size $file"
  done | sort -n)
  rm -rf "$work"
  echo "fuzz: $n: $added input(s) added to $corpus"
}

if [ "$MINUTES" -le 0 ]; then
  if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    mkdir -p "$BUILD_DIR/logs"
    for n in "${names[@]}"; do merge_target "$n"; done
  fi
  exit 0
fi

# ASan reports through libFuzzer's death callback; GCC's UBSan must abort so libFuzzer saves the input.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="abort_on_error=1:halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

run_target() {
  local n="$1" binary corpus max_len dict log
  binary="$(conf "$n" binary)"
  corpus="$(conf "$n" corpus)"
  max_len="$(conf "$n" max_len)"
  dict="$(conf "$n" dict)"
  log="$BUILD_DIR/logs/$n.log"
  mkdir -p "$BUILD_DIR/corpus/$n" "$BUILD_DIR/crashes/$n"
  local args=(-max_total_time=$((MINUTES * 60)) -timeout=10 -max_len="$max_len" -rss_limit_mb=2048
    -print_final_stats=1 -artifact_prefix="$BUILD_DIR/crashes/$n/")
  [ -z "$dict" ] || args+=(-dict="$dict")
  # New inputs land in the first folder, so seed corpora in the source tree stays as it is.
  "$binary" "${args[@]}" "$BUILD_DIR/corpus/$n" "$corpus" >"$log" 2>&1 || true

  local rate runs corp findings
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  # No corpus line when the run ends while loading its corpus.
  corp=$( (grep -o 'corp: [0-9]*/[0-9]*[bKM]*' "$log" || true) | tail -n 1 | sed 's/corp: //')
  findings=$(grep -c 'Test unit written to' "$log" || true)
  printf 'fuzz: %-16s %8s inputs/s %11s inputs  corpus %-12s %s finding(s)%s\n' "$n" "${rate:-0}" "${runs:-0}" \
    "${corp:-?}" "$findings" "$([ "$findings" -eq 0 ] || echo "  (see $log, $BUILD_DIR/crashes/$n/)")"
  [ "$findings" -eq 0 ]
}

cores=$(nproc)
max_jobs=$((cores < 6 ? cores : 6))
jobs="${FUZZ_JOBS:-$max_jobs}"
[ "$jobs" -le "$max_jobs" ] || jobs=$max_jobs
[ "$jobs" -ge 1 ] || jobs=1
mkdir -p "$BUILD_DIR/logs"
echo "fuzz: running ${#names[@]} target(s) for $MINUTES minute(s) each, $jobs at once"

status=0
running=0
for n in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_target "$n" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
if [ "${FUZZ_MERGE:-0}" = 1 ]; then
  for n in "${names[@]}"; do merge_target "$n"; done
fi
exit $status
