#!/usr/bin/env bash
# Sound and picture in the window, under a virtual X display with SDL's disk audio driver (the
# device takes 256 samples at a time, in real time): SECONDS (default 60) of the picture with
# the music at 23,000 Hz, then the audio queue's figures and the present line (underruns, the
# picture's lateness against the sound). With BUSY=N, N busy processes run meanwhile.
# Targets: no underrun on an idle machine; av_offset_ms within 20 ms.
#   [BUSY=N] bench/window_av.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build="${1:-build}"
seconds="${2:-60}"
program="$(cd "$build" && pwd)/zorbitex"
[ -x "$program" ] || { echo "no $program; build first" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)" >&2; exit 1; }
scratch="$(mktemp -d)"
busy=()
stop() {
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap stop EXIT
for _ in $(seq "${BUSY:-0}"); do
    (while :; do :; done) &
    busy+=("$!")
done
# The music starts at about 5.4 s.
end=$(( (seconds + 6) * 1000 ))
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/out.raw" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$program" --renderer software \
    --keys "2500:1,3500:2,4500:6,$((end + 10000)):esc" --max-time "$end" \
    --audio-stats --present-stats 2>&1 >/dev/null | grep -E '^zorbitex: (audio|present)'
