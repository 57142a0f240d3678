#!/usr/bin/env bash
# Runs the benchmarks of an optimised build: the demo decoder benches B1 to B5 first (with the
# `stress` scenario written into the build tree), then every other benchmark binary.
#   scripts/bench.sh [BUILD_DIR]
set -uo pipefail
BUILD_DIR="${1:-build}"
BENCH="$BUILD_DIR/bench"
GEN="$BUILD_DIR/bin/synth_demo"
STRESS="$BENCH/stress.dem"
status=0

# The stress scenario, kept while the generator is unchanged.
if [ ! -s "$STRESS" ] || [ ! -s "$STRESS.stats" ] || [ "$GEN" -nt "$STRESS" ]; then
  echo "== writing the stress scenario to $STRESS"
  if ! "$GEN" --scenario stress --out "$STRESS" > "$STRESS.stats.tmp"; then
    echo "synth_demo failed" >&2
    rm -f "$STRESS.stats.tmp"
    exit 1
  fi
  mv "$STRESS.stats.tmp" "$STRESS.stats"
fi
cat "$STRESS.stats"

run() {
  local label="$1" bin="$2"
  shift 2
  echo
  echo "== $label $(basename "$bin")"
  if [ ! -x "$bin" ]; then
    echo "missing: $bin" >&2
    status=1
    return
  fi
  "$bin" --benchmark_counters_tabular=true "$@" || status=1
}

run B1 "$BENCH/bench_bit_reader"
run B2 "$BENCH/bench_field_paths"
run B3 "$BENCH/bench_packet_entities"
B4_OUT="$(mktemp)"
run B4 "$BENCH/bench_playback" --demo="$STRESS" > "$B4_OUT"
cat "$B4_OUT"
run B5 "$BENCH/bench_session_start" --demo="$STRESS"
run "replay parse" "$BENCH/bench_replay_parse" --demo="$STRESS"
run "replay cache" "$BENCH/bench_replay_cache"

# Without hardware counters the instructions per tick come from callgrind, over the first
# 200 s of the match (the playback after the prepared signon).
if grep -q "instructions per tick *unavailable" "$B4_OUT" && command -v valgrind > /dev/null; then
  ticks=12800
  out="$(mktemp)"
  echo
  echo "== B4 instructions per tick under valgrind --tool=callgrind (first $ticks ticks)"
  if valgrind --tool=callgrind --callgrind-out-file="$out" '--toggle-collect=*play_session*' \
      "$BENCH/bench_playback" --demo="$STRESS" --count-only --max-ticks=$ticks > /dev/null 2> "$out.log"; then
    total="$(sed -n 's/^summary: *//p' "$out" | head -1)"
    [ -n "$total" ] || total="$(sed -n 's/^totals: *//p' "$out" | head -1)"
    if [ -n "$total" ]; then
      echo "  instructions per tick         $((total / ticks))  (playback of $ticks ticks, $total instructions)"
    else
      echo "  callgrind gave no total" >&2
    fi
  else
    echo "  callgrind failed (see $out.log)" >&2
  fi
  rm -f "$out" "$out.log"
fi
rm -f "$B4_OUT"

for b in "$BENCH"/*_bench; do
  [ -x "$b" ] || continue
  echo
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
exit $status
