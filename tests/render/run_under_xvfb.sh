#!/bin/sh
# run_under_xvfb.sh <program> [arguments]: runs a GL test program under a virtual X server;
# exits 77 (skipped) when xvfb-run is not installed. The free-display search starts at a number
# taken from the process id, so runs of other test trees on the machine rarely race for one.
# -noreset keeps the server up between suites: each suite closes its display, and a server
# resetting after its last client can refuse the next suite's connection.
# The server's own messages go to the test's output.
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run not installed"; exit 77; }
exec env -u WAYLAND_DISPLAY xvfb-run -a -n $((100 + $$ % 800)) -e /dev/stderr -s "-noreset -screen 0 640x480x24" "$@"
