#!/usr/bin/env bash
# Measures the window host's CPU use while the picture shows, under a virtual X display:
# the intro runs with the setup answered (no sound), and its process's CPU time is sampled over
# SECONDS (default 20) once the picture is up. Target: under 5% of one core.
#   bench/window_cpu.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build="${1:-build}"
seconds="${2:-20}"
program="$(cd "$build" && pwd)/zorbitex"
[ -x "$program" ] || { echo "no $program; build first" >&2; exit 1; }
if [ -z "${ZBX_UNDER_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)" >&2; exit 1; }
    ZBX_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$seconds"
fi
measure() {
    "$program" --keys "2500:2,$(( (seconds + 20) * 1000 )):esc" >/dev/null 2>&1 &
    local pid=$!
    sleep 6  # the dialogue answered, the picture faded in
    local ticks=$(getconf CLK_TCK)
    local before after
    before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    sleep "$1"
    after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v used=$((after - before)) -v hz="$ticks" -v s="$1" 'BEGIN {
        share = 100 * used / hz / s
        printf("window host CPU while the picture shows: %.1f%% of one core over %d s (target < 5%%): %s\n",
               share, s, (share < 5) ? "ok" : "MISSED")
        exit !(share < 5)
    }'
}
measure "$seconds"
