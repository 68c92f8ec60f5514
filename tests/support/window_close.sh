#!/usr/bin/env bash
# Runs the window host on a virtual display and has the X server take its window away, 1.5 s
# after it shows: destroyed (HOW windowclose) or its connection killed (HOW windowkill). Prints
# the program's status at the end.
#   tests/support/window_close.sh PROGRAM HOW ARGUMENTS...   (under xvfb-run)
set -uo pipefail
program="$1"
how="$2"
shift 2
"$program" "$@" >/dev/null &
pid=$!
window=$(xdotool search --sync --name "ZORBITEX" | head -1)
sleep 1.5
xdotool "$how" "$window"
wait "$pid"
echo "status: $?"
