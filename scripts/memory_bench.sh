#!/usr/bin/env bash
# The program's resident memory under Xvfb, as it reports it from /proc/self/status when its
# screenshot is taken (QA_MEMORY): an empty first start; the Hideout with a 300-match history
# (qa_fixture, served by the loopback fake API); the same with a 30-minute replay open at its
# middle. Printed beside the figures of main at 0ea7e4cf, before each font file was held once.
#   scripts/memory_bench.sh [BUILD_DIR]
set -uo pipefail
BUILD_DIR="${1:-build}"
APP="$(realpath "$BUILD_DIR/veltrane-vada")"
FIXTURE_TOOL="$BUILD_DIR/bin/qa_fixture"
HERE="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] && ! command -v xvfb-run > /dev/null; then
  echo "skipped: no display and no xvfb-run"
  exit 0
fi
for f in "$APP" "$FIXTURE_TOOL"; do [ -x "$f" ] || { echo "missing: $f" >&2; exit 1; }; done
command -v python3 > /dev/null || { echo "skipped: python3 runs the fake API"; exit 0; }

W="$(mktemp -d)"
trap 'rm -rf "$W"' EXIT
"$FIXTURE_TOOL" --out "$W/fx" > "$W/fixture.txt" || { echo "qa_fixture failed" >&2; exit 1; }
LONG="$(sed -n 's/^long_replay=//p' "$W/fixture.txt")"

# run NAME DATA_HOME [VAR=VALUE...]: prints "rss peak" in MiB.
run() {
  local name="$1" data="$2"
  shift 2
  local d="$W/$name"
  mkdir -p "$d/home" "$d/tmp"
  python3 "$HERE/bench/qa_fixture/fake_api.py" "$W/fx/api" "$d/port" &
  local api=$!
  while [ ! -s "$d/port" ]; do sleep 0.1; done
  local a="http://127.0.0.1:$(cat "$d/port")" closed=http://127.0.0.1:9
  env -u WAYLAND_DISPLAY VELTRANE_QA_API_BASE="$a" VELTRANE_QA_ASSETS_API_BASE="$a" VELTRANE_QA_ASSET_BASE="$a" VELTRANE_QA_STEAM_COMMUNITY_BASE=$closed \
    VELTRANE_QA_STEAM_API_BASE=$closed VELTRANE_QA_UPDATE_BASE=$closed VELTRANE_QA_S2V_RELEASES=$closed \
    VELTRANE_QA_S2V_DOWNLOADS=$closed VELTRANE_QA_DOWNLOAD_PAGE=$closed VELTRANE_QA_REPLAY_DOMAIN=localhost:9 \
    VELTRANE_QA_FIREWALL=fake TMPDIR="$d/tmp" HOME="$d/home" XDG_DATA_HOME="$data" \
    VELTRANE_QA_SCREENSHOT="$d/shot.png" "$@" \
    xvfb-run -a -s "-screen 0 1920x1080x24" timeout 300 "$APP" > "$d/out.log" 2>&1
  kill "$api" 2> /dev/null
  wait "$api" 2> /dev/null
  local line
  line="$(grep '^QA_MEMORY' "$d/out.log" | tail -1)"
  if [ -z "$line" ]; then
    echo "n/a n/a"
    return
  fi
  local rss peak
  rss="$(echo "$line" | sed -n 's/.*rss_kib=\([0-9]*\).*/\1/p')"
  peak="$(echo "$line" | sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p')"
  echo "$((rss / 1024)) $((peak / 1024))"
}

echo
echo "== resident memory of the program (MiB, from /proc/self/status at its screenshot)"
printf '  %-40s %12s %10s %10s\n' "case" "before: rss" "now: rss" "now: peak"
read -r rss peak <<< "$(run empty "$W/empty-data" VELTRANE_QA_SCREENSHOT_WAIT=20)"
printf '  %-40s %12s %10s %10s\n' "empty first start, idle 20 s" 722 "$rss" "$peak"
read -r rss peak <<< "$(run history "$W/fx/data" VELTRANE_QA_SCREENSHOT_WAIT=25)"
printf '  %-40s %12s %10s %10s\n' "300-match history, Hideout, 25 s" 745 "$rss" "$peak"
read -r rss peak <<< "$(run replay "$W/fx/data" VELTRANE_QA_TAB=replays VELTRANE_QA_REPLAY_FILE="$LONG" VELTRANE_QA_REPLAY_TIME=900)"
printf '  %-40s %12s %10s %10s\n' "history + 30-minute replay at 15:00" 821 "$rss" "$peak"
echo "  targets: empty first start <= 150 MiB; history and a 30-minute replay <= 350 MiB"
