#!/usr/bin/env bash
# Makes docs/retroarch.png: the intro in Debian's RetroArch under Xvfb, fullscreen at 1280x960,
# 1300 frames (18.5 s) in with the dialogue answered by the options, as RetroArch draws it (its
# GPU screenshot: scaled to 4:3 with its default filtering).
#   scripts/retroarch-screenshot.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
out="${2:-docs/retroarch.png}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/retroarch-setup.sh"
retroarch_setup "${1:-build}" "$dir"
cat >>"$dir/retroarch.cfg" <<CONFIG
video_gpu_screenshot = "true"
video_fullscreen = "true"
video_vsync = "false"
audio_sync = "false"
CONFIG
HOME="$dir/home" XDG_CONFIG_HOME="$dir/home" xvfb-run -a -n 340 -s "-screen 0 1280x960x24" \
    retroarch -L "$dir/cores/zorbitex_libretro.so" --config "$dir/retroarch.cfg" \
    --max-frames 1300 --max-frames-ss --max-frames-ss-path "$dir/shot.png" >/dev/null 2>&1
cp "$dir/shot.png" "$out"
echo "wrote $out"
