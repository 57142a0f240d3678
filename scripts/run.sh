#!/usr/bin/env bash
# Starts the program; without a display it runs under Xvfb and takes one screenshot.
set -uo pipefail
BUILD_DIR="${1:-build}"
BIN="$BUILD_DIR/veltrane-vada"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$BIN"
fi
SHOT="$BUILD_DIR/make-run.png"
rm -f "$SHOT"
VELTRANE_QA_SCREENSHOT="$SHOT" xvfb-run -a -s "-screen 0 1920x1080x24" "$BIN"
rc=$?
if [ -f "$SHOT" ]; then
  echo "Screenshot: $SHOT"
fi
exit $rc
