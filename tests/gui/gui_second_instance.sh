#!/bin/sh
# gui_second_instance.sh <program>: a start while another process holds the data folder's lock
# shows its message in a window (the automated screenshot, 620 x 180), ends with 1 and leaves
# the data folder as it was.
set -u
BIN=$1
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run not installed"; exit 77; }
command -v flock >/dev/null 2>&1 || { echo "flock not installed"; exit 77; }
D=$(mktemp -d)
HOLDER=
cleanup() {
  [ -n "$HOLDER" ] && kill "$HOLDER" 2>/dev/null
  [ -f "$D/sleep.pid" ] && kill "$(cat "$D/sleep.pid")" 2>/dev/null
  rm -rf "$D"
}
trap cleanup EXIT
mkdir -p "$D/home" "$D/tmp" "$D/data/veltrane-live"
LOCK="$D/data/veltrane-live/instance.lock"
flock -o "$LOCK" sh -c 'echo $$ >"$1"; exec sleep 60' _ "$D/sleep.pid" &
HOLDER=$!
i=0
while flock -n "$LOCK" true; do
  i=$((i + 1))
  [ "$i" -lt 100 ] || { echo "the lock was never taken"; exit 1; }
  sleep 0.05
done
OUT="$D/shot.png"
L=http://127.0.0.1:9
env -u WAYLAND_DISPLAY TMPDIR="$D/tmp" VELTRANE_QA_API_BASE=$L VELTRANE_QA_ASSETS_API_BASE=$L VELTRANE_QA_UPDATE_BASE=$L VELTRANE_QA_STEAM_API_BASE=$L \
  VELTRANE_QA_FIREWALL=fake XDG_DATA_HOME="$D/data" HOME="$D/home" VELTRANE_QA_SCREENSHOT="$OUT" \
  xvfb-run -a -s "-screen 0 1920x1080x24" timeout 60 "$BIN"
rc=$?
[ "$rc" -eq 1 ] || { echo "program exited with $rc"; exit 1; }
[ -f "$OUT" ] || { echo "no screenshot at $OUT"; exit 1; }
dims=$(od -An -tx1 -j16 -N8 "$OUT" | tr -d ' \n')
[ "$dims" = "0000026c000000b4" ] || { echo "unexpected PNG size header: $dims"; exit 1; }
left=$(cd "$D/data" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./veltrane-live ./veltrane-live/instance.lock " ] || { echo "the data folder changed: $left"; exit 1; }
echo "second start refused in its window"
