#!/usr/bin/env bash
# Runs the window host on the X display in DISPLAY and presses its capture keys as a user would,
# each once the program shows that its moment has come, so that a slow or busy machine only
# makes the run take longer: F5 once the picture is up (the run's screenshot at 3.5 s of
# virtual time has been written), F6 once the title has answered F5, F6 again once the
# screenshot at 5 s has been written and the title has answered the first F6. Prints the window's title
# after each F6 and the program's status at the end; a wait that gives up (after WAIT seconds,
# default 60, or when the program has ended) says so.
#   tests/support/window_keys.sh PROGRAM CAPTURE_DIR
set -uo pipefail
program="$1"
dir="$2"
limit="${WAIT:-60}"
picture_up="$dir.3500ms.png"
later="$dir.5000ms.png"
"$program" --sb none --keys 2500:2,60000:esc --max-time 7000 --record-size 640x480 \
    --capture-dir "$dir" --screenshot "3500:$picture_up" --screenshot "5000:$later" >/dev/null 2>"$dir.err" &
pid=$!

# Waits until the command succeeds; gives up when the program has ended or the time is up, and
# then stops the program and the script.
wait_for() {
    until_ready "$@" && return
    kill "$pid" 2>/dev/null
    wait "$pid"
    echo "status: $?"
    exit 1
}
until_ready() {
    local what="$1"
    shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the program ended before $what"
            return 1
        fi
        if ((SECONDS >= deadline)); then
            echo "gave up waiting for $what after $limit s"
            return 1
        fi
        sleep 0.05
    done
}
find_window() {
    window=$(xdotool search --name "^ZORBITEX'92" 2>/dev/null | head -1) && [ -n "$window" ]
}
title() { xdotool getwindowname "$window" 2>/dev/null; }
# The title shows a new answer: neither the one before the key nor the bare title, to which an
# answer goes back after a few seconds.
answered() { local now; now=$(title) && [ "$now" != "$1" ] && [ "$now" != "ZORBITEX'92" ]; }
not_recording() { local now; now=$(title) && [[ "$now" != "ZORBITEX'92 - recording"* ]]; }

window=""
wait_for "its window" find_window
wait_for "the picture" test -s "$picture_up"
xdotool key --window "$window" F5
wait_for "the title's answer to F5" answered ""
shown=$(title)
xdotool key --window "$window" F6
wait_for "the title's answer to F6" answered "$shown"
echo "title: $(title)"
wait_for "5 s of virtual time" test -s "$later"
xdotool key --window "$window" F6
# A recording under way is said in the title until F6 stops it; without one, F6 has nothing
# to stop and the title says why again.
wait_for "the title's answer to the second F6" not_recording
echo "title: $(title)"
wait "$pid"
echo "status: $?"
