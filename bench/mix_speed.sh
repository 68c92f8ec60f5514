#!/usr/bin/env bash
# Rendering speed of our mixer against two other module players, module by module, side by side:
# seconds of audio rendered per second of CPU time, and zorbitex-play's figure divided by
# each other player's. The targets: at least 8 times xmp's figure on every module measured, and
# the slowest module within 1.5 times the fastest, in seconds of audio per CPU second.
#
#   bench/mix_speed.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR holds zorbitex-play, make_loop_modules and our tune (default: build); SECONDS of
# audio are rendered by each player from each module (default 120). Environment:
#   MODULES    the modules to measure (default: the corpus below, our tune, then the short-loop
#              modules)
#   RUNS       rounds of timed batches, one batch per player and module each; the best counts
#              (default 5)
#   REPEAT     renderings per batch, so that a batch lasts well beyond the clock's resolution
#              (default 10)
#   SINK       file (default): each rendering writes its output file, as a user's would;
#              null: to /dev/null, the players' own work alone
#   MIN_RATIO  if set, the script fails when a module's ratio to xmp is below it
#   MAX_SPREAD if set, the script fails when the fastest module's figure is more than this many
#              times the slowest one's
#
# The corpus is made at run time from the modules of the installed Debian game data packages
# (/usr/share/games): those with a four-channel 31-sample signature ("M.K.", "FLT4"), which is
# what the intro plays. The short-loop modules are one song in the manner of a chip tune, written
# by make_loop_modules (the module builder's test::ChipTuneModule) with samples that loop every 2,
# 10 and 32 bytes, and the same song with 4096-byte loops to compare them with; the column "loop"
# gives each module's shortest sample loop in bytes, as the mixer plays it (- for none), so a
# corpus module with short loops shows as one. zorbitex-play renders at 23000 Hz with --loop
# (8-bit mono, its only format); xmp loops the module (-l) with nearest-neighbour interpolation,
# 8-bit mono at 22050 Hz; openmpt123 repeats it without interpolation (--filter 1), mono 16-bit
# at 22050 Hz.
# Each player first renders once to a file in a scratch folder, and its audio seconds are taken
# from that file's size, so each is credited with what it really rendered. Then the timed
# batches go round: each round times every module once, the players in turn, and the best of the
# rounds counts, so that a change in the machine's load falls on every module and player alike.
set -euo pipefail

build="${1:-build}"
seconds="${2:-120}"
runs="${RUNS:-5}"
repeat="${REPEAT:-10}"
sink="${SINK:-file}"
play="$build/zorbitex-play"
cpu_time="$build/cpu_time"

loop_modules="$build/make_loop_modules"
for tool in "$play" "$cpu_time" "$loop_modules" xmp openmpt123; do
    if ! command -v "$tool" >/dev/null; then
        echo "mix_speed: $tool not found" >&2
        exit 2
    fi
done

# signature FILE: the four bytes at offset 1080.
signature() { dd if="$1" bs=1 skip=1080 count=4 2>/dev/null | tr -c 'A-Za-z0-9.!' '?'; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

modules=()
if [ -n "${MODULES:-}" ]; then
    read -r -a modules <<<"$MODULES"
else
    while IFS= read -r file; do
        case "$(signature "$file")" in
            M.K. | FLT4) modules+=("$file") ;;
        esac
    done < <(find /usr/share/games -type f \( -iname '*.mod' -o -iname 'mod.*' \) 2>/dev/null |
        sort)
    if [ "${#modules[@]}" -eq 0 ]; then
        echo "mix_speed: no four-channel module of a game data package found" \
            "(tecnoballz-data has some)" >&2
    fi
    [ -f "$build/zorbitex.ned" ] && modules+=("$build/zorbitex.ned")
    "$loop_modules" "$scratch/loops"
    for loop in 2 10 32 4096; do modules+=("$scratch/loops/loop$loop.mod"); done
fi
if [ "${#modules[@]}" -eq 0 ]; then
    echo "mix_speed: no module to measure" >&2
    exit 2
fi

least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
size() { stat -c %s "$1"; }
out() { if [ "$sink" = file ]; then echo "$scratch/timed-$1"; else echo /dev/null; fi; }

# The three players' command lines for $module into the array `command`, writing to the file
# given (openmpt123 writes to its standard output, which cpu_time sends there).
ours() { command=("$play" "$module" --rate 23000 --loop --ticks "$ticks" --raw "$1"); }
xmp_render() {
    command=(xmp -q --norc --nocmd -m -b 8 -i nearest -f 22050 -l -t "$seconds" -d file -o "$1"
        "$module")
}
mpt_render() {
    command=(openmpt123 -q --filter 1 --samplerate 22050 --channels 1 --no-float --repeat -1
        --end-time "$seconds" --batch --stdout "$module")
}
# cpu_seconds COUNT PLAYER OUTPUT: the CPU seconds of COUNT renderings by PLAYER to OUTPUT.
cpu_seconds() {
    "$2" "$3"
    local stdout=/dev/null
    [ "$2" = mpt_render ] && stdout="$3"
    "$cpu_time" "$1" --stdout "$stdout" -- "${command[@]}" || true
}

echo "$seconds s of audio per rendering; best of $runs rounds of batches of $repeat renderings;" \
    "output to ${sink/null//dev/null}"
printf '%-34s %6s %5s %12s %12s %12s %9s %9s\n' module tempo loop "ours aud/cpu" \
    "xmp aud/cpu" "mpt aud/cpu" "vs xmp" "vs mpt"
# First each module's figures and one rendering by each player, whose output's size gives the
# audio seconds it renders.
names=() tempos=() loops=() tick_counts=() audio=()
for module in "${modules[@]}"; do
    info="$("$play" "$module" --info 2>/dev/null || true)"
    tempo="$(sed -n 's/.*"tempo": \([0-9]*\).*/\1/p' <<<"$info")"
    if [ -z "$tempo" ]; then
        echo "mix_speed: $module does not load; left out" >&2
        continue
    fi
    # The shortest loop of a sample that has data and a loop.
    loops+=("$(grep -o '"length": [0-9]*, "loop_start": [0-9]*, "loop_length": [0-9]*' <<<"$info" |
        awk '$2 + 0 > 0 && $6 + 0 > 0 { if (m == "" || $6 < m) m = $6 + 0 }
             END { print (m == "" ? "-" : m) }')")
    # The ticks for $seconds at 23000 Hz at the module's tempo, as InitPlayer computes them.
    per_tick=$(((23000 * 440 / 20500) * tempo / 120 / 4 * 4))
    ticks=$((seconds * 23000 / per_tick + 1))
    for player in ours xmp_render mpt_render; do
        cpu_seconds 1 "$player" "$scratch/$player.raw" >/dev/null
    done
    audio+=("$(awk -v o="$(size "$scratch/ours.raw")" -v x="$(size "$scratch/xmp_render.raw")" \
        -v m="$(size "$scratch/mpt_render.raw")" \
        'BEGIN { print o / 23000, x / 22050, m / 44100 }')")
    names+=("$module") tempos+=("$tempo") tick_counts+=("$ticks")
done
if [ "${#names[@]}" -eq 0 ]; then
    echo "mix_speed: no module was measured" >&2
    exit 2
fi

# Then the rounds: each times every module once, the three players in turn, and each module's
# best batch per player counts.
declare -A best
for round in $(seq "$runs"); do
    echo "round $round of $runs" >&2
    for i in "${!names[@]}"; do
        module="${names[$i]}" ticks="${tick_counts[$i]}"
        for player in ours xmp_render mpt_render; do
            best[$i.$player]="$(least "$(cpu_seconds "$repeat" "$player" "$(out "$player.raw")")" \
                "${best[$i.$player]:-}")"
        done
    done
done

ratios=()
# One line a module: ours aud/cpu, vs xmp, name.
results=()
for i in "${!names[@]}"; do
    module="${names[$i]}"
    read -r ours_audio xmp_audio mpt_audio <<<"${audio[$i]}"
    # Audio seconds per CPU second, over the batch's renderings.
    speed() {
        awk -v a="$1" -v c="$2" -v n="$repeat" 'BEGIN { printf "%.0f", (c > 0 ? a * n / c : 0) }'
    }
    ours_speed="$(speed "$ours_audio" "${best[$i.ours]}")"
    xmp_speed="$(speed "$xmp_audio" "${best[$i.xmp_render]}")"
    mpt_speed="$(speed "$mpt_audio" "${best[$i.mpt_render]}")"
    ratio() { awk -v a="$ours_speed" -v b="$1" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
    printf '%-34s %6s %5s %12s %12s %12s %8sx %8sx\n' "$(basename "$module")" "${tempos[$i]}" \
        "${loops[$i]}" "$ours_speed" "$xmp_speed" "$mpt_speed" "$(ratio "$xmp_speed")" \
        "$(ratio "$mpt_speed")"
    case "$module" in
        "$build/zorbitex.ned" | "$scratch"/*) ;;
        *) ratios+=("$(ratio "$xmp_speed")") ;;
    esac
    results+=("$ours_speed $(ratio "$xmp_speed") $(basename "$module")")
done

if [ "${#ratios[@]}" -gt 0 ]; then
    median="$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 }
        END { printf "%.2f", (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2) }')"
    echo "median over the ${#ratios[@]} modules of the corpus: zorbitex-play is ${median}x xmp"
fi
# Over every module measured: the slowest and the fastest in audio per CPU second, their
# quotient, and the lowest ratio to xmp.
read -r slowest_speed slowest_ratio slowest < <(printf '%s\n' "${results[@]}" | sort -g | head -1)
read -r fastest_speed _ fastest < <(printf '%s\n' "${results[@]}" | sort -g | tail -1)
read -r _ lowest_ratio lowest < <(printf '%s\n' "${results[@]}" | sort -g -k2 | head -1)
spread="$(awk -v f="$fastest_speed" -v s="$slowest_speed" \
    'BEGIN { printf "%.2f", (s > 0 ? f / s : 0) }')"
echo "over all ${#results[@]} modules: slowest $slowest ($slowest_speed, ${slowest_ratio}x xmp)," \
    "fastest $fastest ($fastest_speed): the fastest is ${spread}x the slowest;" \
    "lowest ratio to xmp ${lowest_ratio}x ($lowest)"
status=0
if [ -n "${MIN_RATIO:-}" ] &&
    awk -v r="$lowest_ratio" -v m="$MIN_RATIO" 'BEGIN { exit !(r < m) }'; then
    echo "mix_speed: $lowest is ${lowest_ratio}x xmp, below $MIN_RATIO" >&2
    status=1
fi
if [ -n "${MAX_SPREAD:-}" ] &&
    awk -v r="$spread" -v m="$MAX_SPREAD" 'BEGIN { exit !(r > m) }'; then
    echo "mix_speed: the fastest module is ${spread}x the slowest, above $MAX_SPREAD" >&2
    status=1
fi
exit "$status"
