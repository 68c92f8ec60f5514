#!/usr/bin/env bash
# Where a headless run with the music at 23 kHz spends its instructions (callgrind): in the
# intro's own functions, in the virtual PC, and in the rest (the host, the C and C++ libraries,
# the dynamic linker). The target: at most 25% of the instructions outside the intro's own
# functions.
#
#   bench/pc_share.sh [BUILD_DIR]
#
# Each function's own instructions (callgrind's exclusive cost) count for the namespace it is
# in: intro:: is the intro, pc:: the virtual PC; a library function counts for the rest, whoever
# called it. The dynamic linker's start-up (binding the shared libraries the program links, the
# more the more libraries) is shown apart too, and the share without it. Environment: KEYS (default 2500:1,3500:0,4500:6,30000:esc: Sound Blaster, the card
# detected, 23000 Hz, Escape at 30 s), TOP (default 12: the most costly functions listed).
set -euo pipefail
build="${1:-build}"
program="$build/zorbitex"
keys="${KEYS:-2500:1,3500:0,4500:6,30000:esc}"
[ -x "$program" ] || { echo "pc_share: no $program; build first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "pc_share: valgrind not found" >&2; exit 2; }

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" "$program" --headless --keys "$keys" \
    >/dev/null 2>&1 || true
listing="$(callgrind_annotate --auto=no --threshold=100 "$out" 2>/dev/null |
    grep -E '^ *[0-9,]+ \(')"

echo "headless run --keys $keys, instructions by callgrind:"
awk -v target=25 '
    {
        cost = $1; gsub(",", "", cost)
        line = $0; sub(/^ *[0-9,]+ \( *[0-9.]+%\)  /, "", line)
        if (NR == 1) { total = cost; next }
        name = substr(line, index(line, ":") + 1)
        sub(/^non-virtual thunk to /, "", name)
        # The namespace of the function itself, after any return type.
        if (name ~ /^([^ (]* )?intro::/) intro += cost
        else if (name ~ /^([^ (]* )?pc::/) pc += cost
        else if (line ~ /^\.\/elf\// || line ~ /ld-linux/) linker += cost
        else rest += cost
    }
    END {
        outside = 100 * (pc + rest + linker) / total
        unlinked = 100 * (pc + rest) / (total - linker)
        printf "  total %d\n", total
        printf "  the intro'\''s own functions  %6.1f%%\n", 100 * intro / total
        printf "  the virtual PC              %6.1f%%\n", 100 * pc / total
        printf "  host and libraries          %6.1f%%\n", 100 * rest / total
        printf "  the dynamic linker          %6.1f%%\n", 100 * linker / total
        printf "outside the intro'\''s own functions: %.1f%% (target <= %d%%): %s\n", outside,
            target, outside <= target ? "ok" : "MISSED"
        printf "the same without the dynamic linker'\''s start-up: %.1f%%\n", unlinked
    }' <<<"$listing"
echo "the most costly functions:"
sed -n "2,$((${TOP:-12} + 1))p" <<<"$listing" | sed -E 's/ \[[^]]*\]$//'
