#!/usr/bin/env bash
# Measures the window host's CPU use under a virtual X display with a window manager (openbox):
# the process's CPU time is sampled over SECONDS (default 10) in each of these cases, with the
# software renderer (what "auto" picks where there is no GPU) and no sound:
#   picture in the 960x720 window            target <= 3% of one core
#   picture fullscreen at 1920x1080          target <= 5%
#   picture fullscreen at 3840x2160          target <= 12%
#   the setup dialogue waiting for a key     target <= 1%
# Prints one line per case, best of RUNS (default 3) samples; exits 1 when a target is missed.
#   bench/window_cpu.sh [BUILD_DIR] [SECONDS] [RUNS]
set -euo pipefail
build="${1:-build}"
seconds="${2:-10}"
runs="${3:-3}"
program="$(cd "$build" && pwd)/zorbitex"
[ -x "$program" ] || { echo "no $program; build first" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)" >&2; exit 1; }

# One sample: runs the window with ARGS under a display of SCREEN, waits WARMUP s, then prints
# the CPU share over the next $seconds s.
sample() {
    local screen="$1" warmup="$2"
    shift 2
    ZBX_PROGRAM="$program" ZBX_SECONDS="$seconds" ZBX_WARMUP="$warmup" \
        xvfb-run -a -s "-screen 0 ${screen}x24" bash -c '
            if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & wm=$!; sleep 1; fi
            "$ZBX_PROGRAM" "$@" --max-time $(( (ZBX_WARMUP + ZBX_SECONDS + 30) * 1000 )) \
                >/dev/null 2>&1 &
            pid=$!
            sleep "$ZBX_WARMUP"
            before=$(awk "{print \$14 + \$15}" "/proc/$pid/stat")
            sleep "$ZBX_SECONDS"
            after=$(awk "{print \$14 + \$15}" "/proc/$pid/stat")
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
            awk -v used=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$ZBX_SECONDS" \
                "BEGIN { printf(\"%.1f\n\", 100 * used / hz / s) }"
        ' _ "$@"
}

missed=0
measure() {
    local name="$1" target="$2" screen="$3" warmup="$4"
    shift 4
    local shares=() share
    for _ in $(seq "$runs"); do shares+=("$(sample "$screen" "$warmup" "$@")"); done
    best=$(printf '%s\n' "${shares[@]}" | sort -g | head -1)
    worst=$(printf '%s\n' "${shares[@]}" | sort -g | tail -1)
    ok=$(awk -v b="$best" -v t="$target" 'BEGIN { print (b <= t) ? "ok" : "MISSED" }')
    [ "$ok" = ok ] || missed=1
    printf 'window host CPU, %s: %s%% of one core (best of %d; worst %s%%) over %d s (target <= %s%%): %s\n' \
        "$name" "$best" "$runs" "$worst" "$seconds" "$target" "$ok"
}

picture="--renderer software --keys 2500:2,600000:esc"
measure "picture, 960x720 window" 3 1920x1080 6 $picture
measure "picture, fullscreen 1920x1080" 5 1920x1080 6 $picture --fullscreen
measure "picture, fullscreen 3840x2160" 12 3840x2160 6 $picture --fullscreen
measure "dialogue waiting for a key" 1 1920x1080 4 --renderer software
exit "$missed"
