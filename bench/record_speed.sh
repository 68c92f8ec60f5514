#!/usr/bin/env bash
# Measures recording a whole headless run as video against FFmpeg's own command doing the same
# encoding, side by side in one run: the key timeline 2500:1,3500:0,4500:6,62000:esc (the music
# at 23 kHz, about 63.4 s of virtual time, 4445 frames) at the default size, 1440x1080.
#
#   .mp4  ours against `ffmpeg -i OURS.mp4 -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p
#         -c:a aac -b:a 192k` (FFmpeg decodes the H.264 first; we draw the yuv420p planes)
#   .mkv  ours against `ffmpeg -i OURS.mkv -c:v ffv1 -level 3 -g 1 -slices 12 -coder range_def
#         -c:a flac` (FFmpeg decodes the FFV1 first)
#
# Each measurement is the best of RUNS (default 2), ours and FFmpeg's taking turns so that a
# change of the machine's load falls on both; once with every core and once pinned to two
# (taskset -c 0,1). Printed: wall time, CPU time and peak memory of each, the ratio of ours to
# FFmpeg's, the load average before and after. With BASELINE=DIR (another build folder) that
# build's recordings take turns too, and the ratio of ours to it is printed.
# Targets: the .mp4 at most 1.0x FFmpeg's time; the .mkv no slower than FFmpeg's; each
# recording's peak memory under 300 MB.
#   bench/record_speed.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
runs="${RUNS:-2}"
baseline="${BASELINE:-}"
program="$build/zorbitex"
[ -x "$program" ] || { echo "no $program; build first" >&2; exit 1; }
[ -z "$baseline" ] || [ -x "$baseline/zorbitex" ] || { echo "no $baseline/zorbitex" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "needs ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
keys=2500:1,3500:0,4500:6,62000:esc
declare -A command=(
    [mp4]="-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k"
    [mkv]="-c:v ffv1 -level 3 -g 1 -slices 12 -coder range_def -c:a flac"
)
status=0

# measure NAME PIN COMMAND...: runs COMMAND under /usr/bin/time (pinned to PIN unless "all") and
# keeps the best wall time of NAME with its CPU time and peak memory in $scratch/NAME.
measure() {
    local name=$1 pin=$2
    shift 2
    local prefix=()
    [ "$pin" = all ] || prefix=(taskset -c "$pin")
    if ! /usr/bin/time -o "$scratch/time" -f "%e %U %S %M" "${prefix[@]}" "$@" >/dev/null \
        2>"$scratch/errors"; then
        echo "failed: $* ($(tail -n 2 "$scratch/errors" | tr '\n' ' '))" >&2
        exit 1
    fi
    read -r wall user system memory <"$scratch/time"
    if [ ! -f "$scratch/$name" ] || awk "BEGIN{exit !($wall < $(cut -d' ' -f1 "$scratch/$name"))}"; then
        echo "$wall $(awk "BEGIN{print $user + $system}") $memory" >"$scratch/$name"
    fi
}

echo "cores: $(nproc); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for pin in all 0,1; do
    for format in mp4 mkv; do
        rm -f "$scratch"/ours "$scratch"/ffmpeg "$scratch"/before
        for ((run = 1; run <= runs; run++)); do
            measure ours "$pin" "$program" --headless --keys "$keys" --record "$scratch/ours.$format"
            # shellcheck disable=SC2086
            measure ffmpeg "$pin" ffmpeg -nostdin -y -v error -i "$scratch/ours.$format" \
                ${command[$format]} "$scratch/ffmpeg.$format"
            if [ -n "$baseline" ]; then
                measure before "$pin" "$baseline/zorbitex" --headless --keys "$keys" \
                    --record "$scratch/before.$format"
            fi
        done
        size=$(stat -c %s "$scratch/ours.$format")
        read -r wall cpu memory <"$scratch/ours"
        read -r fwall fcpu fmemory <"$scratch/ffmpeg"
        awk -v f="$format" -v pin="$pin" -v w="$wall" -v c="$cpu" -v m="$memory" -v s="$size" \
            -v fw="$fwall" -v fc="$fcpu" -v fm="$fmemory" 'BEGIN {
            cores = (pin == "all") ? "all cores" : "cores " pin
            ratio = w / fw
            printf("%s, %s: ours %.1f s wall, %.1f s CPU, %.0f MB peak, %.0f MB file; FFmpeg %.1f s wall, %.1f s CPU, %.0f MB peak\n",
                   f, cores, w, c, m / 1024, s / 1e6, fw, fc, fm / 1024)
            printf("    ours/FFmpeg %.2fx (target <= 1.0x): %s; our peak memory (target < 300 MB): %s\n",
                   ratio, ratio <= 1.0 ? "ok" : "MISSED", m < 300 * 1024 ? "ok" : "MISSED")
            exit !(ratio <= 1.0 && m < 300 * 1024)
        }' || status=1
        if [ -n "$baseline" ]; then
            read -r bwall bcpu bmemory <"$scratch/before"
            awk -v w="$wall" -v bw="$bwall" -v bc="$bcpu" -v bm="$bmemory" 'BEGIN {
                printf("    baseline %.1f s wall, %.1f s CPU, %.0f MB peak; ours/baseline %.2fx\n",
                       bw, bc, bm / 1024, w / bw)
            }'
        fi
        rm -f "$scratch"/*."$format"
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
