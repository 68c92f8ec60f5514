#!/usr/bin/env bash
# Measures recording a whole headless run as video: the key timeline 2500:1,3500:0,4500:6,
# 62000:esc (the music at 23 kHz, about 63.4 s of virtual time, 4445 frames) recorded at the
# default size, 1440x1080, once as .mkv (FFV1, FLAC) and once as .mp4 (H.264 CRF 18, AAC): the
# wall time (best of RUNS, default 2), the CPU time, the file's size and the peak memory.
# Target: at most 40 s of wall time for each (the encoders use every core there is).
#   bench/record_speed.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
runs="${RUNS:-2}"
program="$build/zorbitex"
[ -x "$program" ] || { echo "no $program; build first" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "cores: $(nproc)"
status=0
for format in mkv mp4; do
    best=""
    for ((run = 1; run <= runs; run++)); do
        /usr/bin/time -o "$scratch/time" -f "%e %U %S %M" "$program" --headless \
            --keys 2500:1,3500:0,4500:6,62000:esc --record "$scratch/run.$format" \
            >/dev/null 2>&1
        read -r wall user system memory <"$scratch/time"
        if [ -z "$best" ] || awk "BEGIN{exit !($wall < $best)}"; then
            best=$wall
            cpu=$(awk "BEGIN{print $user + $system}")
            peak=$memory
        fi
    done
    size=$(stat -c %s "$scratch/run.$format")
    awk -v f="$format" -v wall="$best" -v cpu="$cpu" -v size="$size" -v mem="$peak" 'BEGIN {
        printf("%s: %.1f s wall (target <= 40): %s; %.1f s CPU; %.0f MB; peak memory %.0f MB\n",
               f, wall, (wall <= 40) ? "ok" : "MISSED", cpu, size / 1e6, mem / 1024)
        exit !(wall <= 40)
    }' || status=1
    rm -f "$scratch/run.$format"
done
exit $status
