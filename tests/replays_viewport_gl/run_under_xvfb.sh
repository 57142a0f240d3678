#!/bin/sh
# run_under_xvfb.sh <program> [arguments]: runs a GL test program under a virtual X server;
# exits 77 (skipped) when xvfb-run is not installed.
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run not installed"; exit 77; }
exec env -u WAYLAND_DISPLAY xvfb-run -a -s "-screen 0 640x480x24" "$@"
