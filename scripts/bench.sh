#!/usr/bin/env bash
# Runs the benchmarks of an optimised build: the demo decoder benches B1 to B5 first (with the
# `stress` and `busy` scenarios written into the build tree), then every other benchmark binary.
#   scripts/bench.sh [BUILD_DIR]
set -uo pipefail
BUILD_DIR="${1:-build}"
BENCH="$BUILD_DIR/bench"
GEN="$BUILD_DIR/bin/synth_demo"
STRESS="$BENCH/stress.dem"
status=0

# The stress and busy scenarios, kept while the generator is unchanged.
BUSY="$BENCH/busy.dem"
for pair in "stress:$STRESS" "busy:$BUSY"; do
  name="${pair%%:*}"
  file="${pair#*:}"
  if [ ! -s "$file" ] || [ ! -s "$file.stats" ] || [ "$GEN" -nt "$file" ]; then
    echo "== writing the $name scenario to $file"
    if ! "$GEN" --scenario "$name" --out "$file" > "$file.stats.tmp"; then
      echo "synth_demo failed" >&2
      rm -f "$file.stats.tmp"
      exit 1
    fi
    mv "$file.stats.tmp" "$file.stats"
  fi
  cat "$file.stats"
done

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
run B4 "$BENCH/bench_playback" --demo="$BUSY"
run B5 "$BENCH/bench_session_start" --demo="$STRESS"
run "replay parse" "$BENCH/bench_replay_parse" --demo="$STRESS" --app="$BUILD_DIR/veltrane-vada"
run "replay parse" "$BENCH/bench_replay_parse" --demo="$BUSY" --app="$BUILD_DIR/veltrane-vada"
# The 30-minute parse pinned to one processor, helper threads on and off.
run "replay parse on one core" "$BENCH/bench_replay_parse" --one-core --demo="$STRESS"
run "replay cache" "$BENCH/bench_replay_cache"
run "tile bake" "$BENCH/bench_tile_bake"
run "model request" "$BENCH/bench_model_request"
run "hero posing" "$BENCH/bench_hero_posing"
# The renderers need a display: a virtual one when there is none, else they are skipped.
run_gl() {
  local label="$1" bin="$2"
  echo
  echo "== $label $(basename "$bin")"
  if [ ! -x "$bin" ]; then
    echo "missing: $bin" >&2
    status=1
  elif [ -n "${DISPLAY:-}" ]; then
    "$bin" --benchmark_counters_tabular=true || status=1
  elif command -v xvfb-run > /dev/null; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "$bin" --benchmark_counters_tabular=true || status=1
  else
    echo "skipped: no display and no xvfb-run"
  fi
}
run_gl "replay render" "$BENCH/bench_replay_render"
run_gl "studio frame" "$BENCH/bench_studio_frame"

# Valgrind 3.19 cannot read split debug info (-gsplit-dwarf): callgrind runs a copy without it
# (the symbol table keeps the names the counts are collected by).
NO_DEBUG="$(mktemp -d)"
no_debug() {
  [ -x "$NO_DEBUG/$1" ] || objcopy --strip-debug "$BENCH/$1" "$NO_DEBUG/$1" 2> /dev/null || cp "$BENCH/$1" "$NO_DEBUG/$1"
  echo "$NO_DEBUG/$1"
}

# Without hardware counters the instructions per tick come from callgrind, over the first
# 200 s of each match (the playback after the prepared signon): all the work, read on the
# playing thread (the plain walk), then the playing thread's own part with the commands read
# ahead on a worker thread (callgrind's figure for the main thread alone; worker-only, since
# callgrind runs one thread at a time and the playing thread would otherwise read some batches
# itself).
if grep -q "instructions per tick *unavailable" "$B4_OUT" && command -v valgrind > /dev/null; then
  ticks=12800
  for demo in "$STRESS" "$BUSY"; do
    for walk in plain ahead; do
      out="$(mktemp)"
      echo
      if [ "$walk" = plain ]; then
        echo "== B4 instructions per tick under valgrind --tool=callgrind ($(basename "$demo"), first $ticks ticks)"
        threads=no
        mode=plain
        file="$out"
      else
        echo "== B4 playing-thread instructions per tick, commands read ahead ($(basename "$demo"), first $ticks ticks)"
        threads=yes
        mode=worker-only
        file="$out-01"
      fi
      if valgrind --tool=callgrind --separate-threads=$threads --callgrind-out-file="$out" \
          '--toggle-collect=*play_session*' "$(no_debug bench_playback)" --demo="$demo" --count-only --walk=$mode \
          --max-ticks=$ticks > /dev/null 2> "$out.log"; then
        total="$(sed -n 's/^summary: *//p' "$file" 2> /dev/null | head -1)"
        [ -n "$total" ] || total="$(sed -n 's/^totals: *//p' "$file" 2> /dev/null | head -1)"
        if [ -z "$total" ]; then
          echo "  callgrind gave no total" >&2
        elif [ "$walk" = plain ]; then
          echo "  instructions per tick         $((total / ticks))  (playback of $ticks ticks, $total instructions)"
        else
          echo "  playing-thread instructions   $((total / ticks)) per tick  (ahead walk, $total instructions)"
        fi
      else
        echo "  callgrind failed (see $out.log)" >&2
      fi
      rm -f "$out" "$out".log "$out"-[0-9]*
    done
  done
fi
rm -f "$B4_OUT"

# The replay parse's instructions per tick over the first 200 s of each match: all the work of
# the parse (the driver on the playing thread, the commands read ahead on the worker and the
# index walked beside them).
if command -v valgrind > /dev/null; then
  for name in stress busy; do
    cut="$BENCH/${name}_200s.dem"
    if [ ! -s "$cut" ] || [ "$GEN" -nt "$cut" ]; then
      "$GEN" --scenario "$name" --seconds 200 --out "$cut" > /dev/null || { echo "synth_demo failed" >&2; exit 1; }
    fi
    out="$(mktemp)"
    echo
    echo "== replay parse instructions per tick under valgrind --tool=callgrind ($name, first 12800 ticks)"
    if valgrind --tool=callgrind --callgrind-out-file="$out" '--toggle-collect=vv::parse_replay*' \
        '--toggle-collect=*Ahead::run*' '--toggle-collect=*IndexAhead::walk*' "$(no_debug bench_replay_parse)" --demo="$cut" --count-only > /dev/null 2> "$out.log"; then
      total="$(sed -n 's/^summary: *//p' "$out" 2> /dev/null | head -1)"
      [ -n "$total" ] || total="$(sed -n 's/^totals: *//p' "$out" 2> /dev/null | head -1)"
      if [ -n "$total" ]; then
        echo "  parse instructions per tick   $((total / 12800))  ($total instructions)"
      else
        echo "  callgrind gave no total" >&2
      fi
    else
      echo "  callgrind failed (see $out.log)" >&2
    fi
    rm -f "$out" "$out".log
  done
fi

rm -rf "$NO_DEBUG"

# The program's own resident memory, before and now.
bash "$(dirname "$0")/memory_bench.sh" "$BUILD_DIR" || status=1

# Every other benchmark binary.
ran=" bench_bit_reader bench_field_paths bench_packet_entities bench_playback bench_session_start bench_replay_parse \
bench_replay_cache bench_tile_bake bench_model_request bench_hero_posing bench_replay_render bench_studio_frame "
for b in "$BENCH"/bench_* "$BENCH"/*_bench; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  case "$ran" in *" $(basename "$b") "*) continue ;; esac
  echo
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
exit $status
