#!/usr/bin/env bash
# Measures the resident memory of a long headless run: 24 hours of virtual time with the music
# playing (it loops), the card's WAV and the trace written as they are produced. Target: the
# peak under 64 MB, whatever the length of the run (the files grow, the memory does not).
# Needs about 5 GB of free space in the scratch folder (WORK, default: a new folder in /tmp),
# which it removes again.
#   bench/long_run_memory.sh [BUILD_DIR] [VIRTUAL_MS]
set -euo pipefail
build="${1:-build}"
ms="${2:-86400000}"
program="$build/zorbitex"
[ -x "$program" ] || { echo "no $program; build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
work="${WORK:-$(mktemp -d)}"
trap 'rm -rf "$work"' EXIT
/usr/bin/time -v "$program" --headless --max-time "$ms" --keys 2500:1,3500:0,4500:6 \
    --wav "$work/card.wav" --trace "$work/trace.txt" 2>"$work/err.txt" >/dev/null || true
peak=$(sed -nE 's/.*Maximum resident set size \(kbytes\): ([0-9]+)/\1/p' "$work/err.txt")
wall=$(sed -nE 's/.*Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (.*)/\1/p' "$work/err.txt")
echo "virtual time $ms ms in $wall; WAV $(stat -c %s "$work/card.wav") bytes," \
    "trace $(stat -c %s "$work/trace.txt") bytes"
awk -v kb="$peak" 'BEGIN {
    printf("peak resident memory %.1f MB (target < 64): %s\n", kb / 1024,
           (kb < 64 * 1024) ? "ok" : "MISSED")
}'
