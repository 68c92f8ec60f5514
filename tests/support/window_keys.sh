#!/usr/bin/env bash
# Runs the window host on a virtual display and presses its capture keys as a user would:
# F5 at 3.5 s (the picture is up), F6 at 4 s and again at 5.5 s; prints the window's title after
# each F6 and the program's status at the end.
#   tests/support/window_keys.sh PROGRAM CAPTURE_DIR   (under xvfb-run)
set -uo pipefail
program="$1"
dir="$2"
"$program" --sb none --keys 2500:2,60000:esc --max-time 7000 --record-size 640x480 \
    --capture-dir "$dir" >/dev/null 2>"$dir.err" &
pid=$!
window=$(xdotool search --sync --name "ZORBITEX" | head -1)
xdotool windowactivate --sync "$window" >/dev/null 2>&1
sleep 3.3
xdotool key --window "$window" F5
sleep 0.5
xdotool key --window "$window" F6
sleep 0.6
echo "title: $(xdotool getwindowname "$window")"
sleep 0.9
xdotool key --window "$window" F6
sleep 0.6
echo "title: $(xdotool getwindowname "$window")"
wait "$pid"
echo "status: $?"
