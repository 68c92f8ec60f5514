#!/usr/bin/env bash
# Runs a fixed set of headless runs of a build's zorbitex and keeps everything they give: the
# traces, the WAVs, the screenshots, the text captures, a short recording, standard output,
# standard error and the exit status of each, and the build's generated asset sources. Two
# builds behave alike when their folders are the same:
#
#   scripts/golden.sh build /tmp/golden-before
#   ... change, rebuild ...
#   scripts/golden.sh build /tmp/golden-after
#   diff -r /tmp/golden-before /tmp/golden-after
#
# BUILD is a build folder (or a copy of one): zorbitex with zorbitex.ned (and, for the recording,
# zorbitex-record.so) beside it, and its generated/ folder. OUT is emptied first.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: scripts/golden.sh BUILD OUT" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
out=$2
program=$build/zorbitex
if [[ ! -x $program ]]; then
    echo "golden.sh: no zorbitex in $build" >&2
    exit 2
fi
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)

# run NAME ARGUMENT...: one headless run; its files go to OUT/NAME, named by the arguments.
# In the arguments @ stands for that folder.
run() {
    local name=$1
    shift
    local dir=$out/$name
    mkdir -p "$dir"
    local arguments=()
    for argument in "$@"; do arguments+=("${argument//@/$dir}"); done
    local status=0
    # From inside the folder, so that nothing of the caller's working folder shows.
    (cd "$dir" && "$program" --headless "${arguments[@]}" >stdout.txt 2>stderr.txt) || status=$?
    echo "$status" >"$dir/status"
}

# The whole intro with sound: the card chosen, the rate chosen, the picture with the scroller
# and the tune, the closing screen.
run sound --keys 2500:1,3500:0,4500:6,20000:esc --trace @/trace.txt --wav @/card.wav \
    --screenshot 2000:@/dialogue.png --screenshot 6000:@/picture.png \
    --screenshot 12000:@/later.png --screenshot 21000:@/closing.png \
    --text 2000:@/dialogue.txt --text 4700:@/chosen.txt --text 21000:@/closing.txt
# Without sound chosen at the dialogue.
run silent --keys 2500:2,9000:esc --trace @/trace.txt --wav @/card.wav \
    --screenshot 8000:@/picture.png --text 10000:@/closing.txt
# No card in the machine.
run no-card --sb none --keys 2500:1,3500:0,4500:6,12000:esc --trace @/trace.txt \
    --screenshot 8000:@/picture.png --text 2000:@/dialogue.txt --text 13000:@/closing.txt
# A card whose interrupt never arrives, and one whose DSP answers nothing.
run no-irq --sb-fault no-irq --keys 2500:1,3500:0,4500:6,12000:esc --trace @/trace.txt \
    --wav @/card.wav --text 6000:@/during.txt --text 13000:@/closing.txt
run silent-dsp --sb-fault silent-dsp --keys 2500:1,3500:0,4500:6,12000:esc --trace @/trace.txt \
    --text 6000:@/during.txt --text 13000:@/closing.txt
# Another card, another start-up screen, another clock, another place in memory.
run other-card --sb 240,5,1.00 --video-mode 3x50 --time-of-day 08:15:00 --load-segment 1234 \
    --heap 200000 --keys 2500:1,3500:0,4500:3,12000:esc --trace @/trace.txt --wav @/card.wav \
    --screenshot 1000:@/startup.png --text 13000:@/closing.txt
run graphics-start --video-mode 13 --keys 2500:2,7000:esc --trace @/trace.txt \
    --screenshot 1000:@/startup.png --text 8000:@/closing.txt
# A program that cannot load, a DOS that fails, a run that powers off.
run too-high --load-segment 7000 --trace @/trace.txt
run dos-fault --dos-fault read --keys 2500:1,3500:0,4500:6 --trace @/trace.txt \
    --text 5000:@/error.txt
run power-off --keys 2500:1,3500:0,4500:6 --max-time 8000 --wav @/card.wav \
    --trace @/trace.txt
# The simulated display's presenter.
run display --display-rate 60 --present-stats --keys 2500:1,3500:0,4500:6,9000:esc \
    --wav @/card.wav
# A short recording with its sound, when the recorder module is there (its packets' checksums
# need ffmpeg).
if [[ -f $build/zorbitex-record.so ]]; then
    run record --keys 2500:1,3500:0,4500:6,7000:esc --record @/run.mkv --record-size 320x240 \
        --wav @/card.wav
    # The file's header holds a random identity and the date: what is kept is every packet of
    # every stream, by its checksum.
    if command -v ffmpeg >/dev/null; then
        ffmpeg -v error -i "$out/record/run.mkv" -map 0 -c copy -f framemd5 - \
            >"$out/record/packets.framemd5"
        rm "$out/record/run.mkv"
    fi
fi

if [[ -d $build/generated ]]; then
    mkdir -p "$out/generated"
    cp "$build"/generated/*.cpp "$out/generated/"
fi
