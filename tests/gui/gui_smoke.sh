#!/bin/sh
# gui_smoke.sh <program>: one automated run under Xvfb; the PNG it writes must be a
# 1480 x 880 image of a reasonable size.
set -u
BIN=$1
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run not installed"; exit 77; }
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT
mkdir -p "$D/home" "$D/tmp"
OUT="$D/out/shot.png"
# Every service points at a closed loopback port: the run never leaves the machine.
L=http://127.0.0.1:9
export VELTRANE_QA_API_BASE=$L VELTRANE_QA_ASSETS_API_BASE=$L VELTRANE_QA_ASSET_BASE=$L VELTRANE_QA_STEAM_COMMUNITY_BASE=$L \
  VELTRANE_QA_STEAM_API_BASE=$L VELTRANE_QA_UPDATE_BASE=$L VELTRANE_QA_S2V_RELEASES=$L \
  VELTRANE_QA_S2V_DOWNLOADS=$L VELTRANE_QA_DOWNLOAD_PAGE=$L VELTRANE_QA_REPLAY_DOMAIN=localhost:9
env -u WAYLAND_DISPLAY TMPDIR="$D/tmp" VELTRANE_QA_FIREWALL=fake XDG_DATA_HOME="$D/data" HOME="$D/home" VELTRANE_QA_SCREENSHOT="$OUT" \
  xvfb-run -a -s "-screen 0 1920x1080x24" timeout 150 "$BIN" >"$D/run.log" 2>&1
rc=$?
cat "$D/run.log"
# Every service above is plain http on the loopback: an https address in the log is a service
# this run did not point there.
if grep -q "https://" "$D/run.log"; then echo "the run asked a service outside the machine"; exit 1; fi
[ "$rc" -eq 0 ] || { echo "program exited with $rc"; exit 1; }
[ -f "$OUT" ] || { echo "no screenshot at $OUT"; exit 1; }
size=$(wc -c <"$OUT")
[ "$size" -gt 1000 ] || { echo "screenshot too small: $size bytes"; exit 1; }
# PNG signature, then the IHDR width and height as big-endian words.
dims=$(od -An -tx1 -j16 -N8 "$OUT" | tr -d ' \n')
[ "$dims" = "000005c800000370" ] || { echo "unexpected PNG size header: $dims"; exit 1; }
[ -f "$D/data/veltrane-live/settings.json" ] || { echo "settings.json not written"; exit 1; }
echo "screenshot ok: $size bytes"
