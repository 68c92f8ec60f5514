#!/usr/bin/env bash
# Rendering speed of our mixer against two other module players, on the same module, side by
# side: seconds of audio rendered per second of CPU time (user + system, best of RUNS runs),
# and zorbitex-play's figure divided by each. The target: at least 5 times xmp's figure.
#
#   bench/mix_speed.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR holds zorbitex-play and the module (default: build); SECONDS of audio are rendered
# by each player (default 600). Environment: MODULE (default BUILD_DIR/zorbitex.ned), RUNS
# (default 5), MIN_RATIO (if set, the script fails when the ratio to xmp is below it).
#
# zorbitex-play renders at 23000 Hz (8-bit mono, its only format); xmp with nearest-neighbour
# interpolation, 8-bit mono at 22050 Hz; openmpt123 without interpolation (--filter 1), mono
# 16-bit at 22050 Hz. Each player first renders once to a file in a scratch folder, and its audio
# seconds are taken from that file's size, so each is credited with what it really rendered.
# The timed runs then write the same stream to /dev/null (SINK=null, the default: the players'
# own work) or to the file again (SINK=file: the file system's share counted too).
set -euo pipefail

build="${1:-build}"
seconds="${2:-600}"
module="${MODULE:-$build/zorbitex.ned}"
runs="${RUNS:-5}"
play="$build/zorbitex-play"

for tool in "$play" xmp openmpt123; do
    if ! command -v "$tool" >/dev/null; then
        echo "mix_speed: $tool not found" >&2
        exit 2
    fi
done
if [ ! -f "$module" ]; then
    echo "mix_speed: module $module not found" >&2
    exit 2
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp "$module" "$scratch/module.mod"

# The rate of ticks at 23000 Hz for the module's tempo, as InitPlayer computes it.
tempo="$("$play" "$module" --info | sed -n 's/.*"tempo": \([0-9]*\).*/\1/p')"
per_tick=$(( (23000 * 440 / 20500) * tempo / 120 / 4 * 4 ))
ticks=$(( seconds * 23000 / per_tick + 1 ))

# cpu_seconds COMMAND...: the best user + system time of $runs runs, in seconds.
cpu_seconds() {
    local best="" t
    for _ in $(seq "$runs"); do
        t="$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 | tail -n 1)"
        t="$(echo "$t" | awk '{ printf "%.3f", $1 + $2 }')"
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best="$t"
        fi
    done
    echo "$best"
}

size() { stat -c %s "$1"; }

sink="${SINK:-null}"
out() { if [ "$sink" = file ]; then echo "$scratch/$1"; else echo /dev/null; fi; }

ours() { "$play" "$scratch/module.mod" --rate 23000 --ticks "$ticks" --raw "$1"; }
xmp_render() {
    xmp -q --norc --nocmd -l -t "$seconds" -i nearest -b 8 -m -f 22050 -d file -o "$1" \
        "$scratch/module.mod"
}
mpt_render() {
    openmpt123 -q --filter 1 --samplerate 22050 --channels 1 --no-float --repeat -1 \
        --end-time "$seconds" --batch --stdout "$scratch/module.mod" >"$1"
}

ours "$scratch/ours.raw" >/dev/null 2>&1
xmp_render "$scratch/xmp.raw" >/dev/null 2>&1
mpt_render "$scratch/mpt.raw" 2>/dev/null
ours_audio="$(awk -v b="$(size "$scratch/ours.raw")" 'BEGIN { printf "%.1f", b / 23000 }')"
xmp_audio="$(awk -v b="$(size "$scratch/xmp.raw")" 'BEGIN { printf "%.1f", b / 22050 }')"
mpt_audio="$(awk -v b="$(size "$scratch/mpt.raw")" 'BEGIN { printf "%.1f", b / 44100 }')"

ours_cpu="$(cpu_seconds ours "$(out ours.raw)")"
xmp_cpu="$(cpu_seconds xmp_render "$(out xmp.raw)")"
mpt_cpu="$(cpu_seconds mpt_render "$(out mpt.raw)")"

rate() { awk -v a="$1" -v c="$2" 'BEGIN { printf "%.0f", (c > 0 ? a / c : 0) }'; }
ours_rate="$(rate "$ours_audio" "$ours_cpu")"
xmp_rate="$(rate "$xmp_audio" "$xmp_cpu")"
mpt_rate="$(rate "$mpt_audio" "$mpt_cpu")"
ratio() { awk -v a="$ours_rate" -v b="$1" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "module: $module (tempo $tempo), best of $runs runs, output to ${sink/null//dev/null}"
printf '%-14s %10s %8s %18s %16s\n' player "audio s" "cpu s" "audio s per cpu s" "zorbitex-play is"
printf '%-14s %10s %8s %18s %16s\n' zorbitex-play "$ours_audio" "$ours_cpu" "$ours_rate" "-"
printf '%-14s %10s %8s %18s %16s\n' xmp "$xmp_audio" "$xmp_cpu" "$xmp_rate" "$(ratio "$xmp_rate")x"
printf '%-14s %10s %8s %18s %16s\n' openmpt123 "$mpt_audio" "$mpt_cpu" "$mpt_rate" \
    "$(ratio "$mpt_rate")x"

if [ -n "${MIN_RATIO:-}" ] &&
    awk -v r="$(ratio "$xmp_rate")" -v m="$MIN_RATIO" 'BEGIN { exit !(r < m) }'; then
    echo "mix_speed: zorbitex-play is $(ratio "$xmp_rate")x xmp, below $MIN_RATIO" >&2
    exit 1
fi
