#!/usr/bin/env bash
# Measures a whole headless run of the intro: the key timeline 2500:2,60000:esc (about 62 s of
# virtual time) with the host's CPU time, the speed against real time and the peak memory.
# Targets: under 0.12 s of CPU, at least 500x real time, under 30 MB.
#   bench/headless_run.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
program="$build/zorbitex"
[ -x "$program" ] || { echo "no $program; build first" >&2; exit 1; }
best=""
for run in 1 2 3 4 5; do
    line=$("$program" --headless --stats --keys 2500:2,60000:esc 2>&1 >/dev/null | grep 'virtual time')
    cpu=$(sed -E 's/.*host CPU ([0-9.]+) s.*/\1/' <<<"$line")
    if [ -z "$best" ] || awk "BEGIN{exit !($cpu < $best)}"; then best=$cpu; bestline=$line; fi
done
echo "best of 5: ${bestline#zorbitex: }"
virtual=$(sed -E 's/.*virtual time ([0-9.]+) s.*/\1/' <<<"$bestline")
memory=$(sed -E 's/.*peak memory ([0-9]+) KB.*/\1/' <<<"$bestline")
awk -v cpu="$best" -v v="$virtual" -v mem="$memory" 'BEGIN {
    speed = cpu > 0 ? v / cpu : 1e9
    printf("cpu %.3f s (target < 0.12): %s\n", cpu, (cpu < 0.12) ? "ok" : "MISSED")
    printf("speed %.0fx real time (target >= 500x): %s\n", speed, (speed >= 500) ? "ok" : "MISSED")
    printf("peak memory %.1f MB (target < 30): %s\n", mem / 1024, (mem < 30 * 1024) ? "ok" : "MISSED")
}'
if command -v valgrind >/dev/null && [ "${PROFILE:-0}" = 1 ]; then
    # Where the instructions go: the program's own parts against the virtual PC.
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" "$program" --headless \
        --keys 2500:2,60000:esc >/dev/null 2>&1
    callgrind_annotate "$out" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | head -12
    rm -f "$out"
fi
