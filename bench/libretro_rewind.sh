#!/usr/bin/env bash
# Rewinding in RetroArch: the core in Debian's RetroArch under Xvfb with rewind on (a state saved
# at every frame); the rewind key (r) held for HOLD seconds, pressed with xdotool AT seconds of
# wall time after the start (RetroArch runs the core faster than real time there, without a
# sound device: the frames reached are reported). Each load of a state runs the machine again from
# power-on; the core's debug log says how long each took. Reports the loads, their times and the
# rate at which the run went backwards.
#   bench/libretro_rewind.sh [BUILD_DIR] [AT_SECONDS] [HOLD_SECONDS]
set -euo pipefail
build="${1:-build}"
at="${2:-30}"
hold="${3:-3}"
dir=$(mktemp -d)
display=361
cleanup() {
    [ -n "${retroarch:-}" ] && kill "$retroarch" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    [ -n "${KEEP:-}" ] && cp "$dir/log.txt" "$KEEP"
    rm -rf "$dir"
}
trap cleanup EXIT
. "$(dirname "$0")/../scripts/retroarch-setup.sh"
retroarch_setup "$build" "$dir"
core="$dir/cores/zorbitex_libretro.so"
cat >>"$dir/retroarch.cfg" <<CONFIG
rewind_enable = "true"
rewind_granularity = "1"
rewind_buffer_size = "104857600"
libretro_log_level = "0"
log_verbosity = "true"
CONFIG
Xvfb ":$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=":$display" HOME="$dir/home" XDG_CONFIG_HOME="$dir/home" \
    retroarch -L "$core" --config "$dir/retroarch.cfg" --verbose >"$dir/log.txt" 2>&1 &
retroarch=$!
sleep "$at"
DISPLAY=":$display" xdotool keydown r
sleep "$hold"
DISPLAY=":$display" xdotool keyup r
sleep 1
kill "$retroarch"
wait "$retroarch" 2>/dev/null || true
retroarch=""
grep -E "state loaded" "$dir/log.txt" | awk -v hold="$hold" '
    { for (i = 1; i <= NF; ++i) { if ($i == "loaded:") frames = $(i + 1); if ($i == "in") ms = $(i + 1) }
      n++; sum += ms; if (n == 1) { first = frames; max = ms; min = ms }
      if (ms > max) max = ms; if (ms < min) min = ms; last = frames }
    END {
        if (n == 0) { print "no state was loaded: did the rewind key reach RetroArch?"; exit 1 }
        printf("%d states loaded while rewinding for %s s: frames %d back to %d\n", n, hold, first, last)
        printf("each load %.1f ms on average (%.1f to %.1f ms), about %.0f frames rewound a second (the run plays 70)\n",
               sum / n, min, max, n / hold)
    }'
