#!/bin/sh
# run_under_xvfb.sh <program> [arguments]: runs a GL test program under a virtual X server;
# exits 77 (skipped) when xvfb-run is not installed. The free-display search starts at a number
# taken from the process id, so runs of other test trees on the machine rarely race for one.
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run not installed"; exit 77; }
exec env -u WAYLAND_DISPLAY xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 640x480x24" "$@"
