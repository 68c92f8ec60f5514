#!/usr/bin/env bash
# Makes docs/retroarch.png: the intro in Debian's RetroArch under Xvfb, fullscreen at 1280x960,
# 1300 frames (18.5 s) in with the dialogue answered by the options, as RetroArch draws it (its
# GPU screenshot: scaled to 4:3 with its default filtering).
#   scripts/retroarch-screenshot.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
out="${2:-docs/retroarch.png}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/home" "$dir/cores"
cp "$build/zorbitex_libretro.so" "$build/zorbitex_libretro.info" "$dir/cores/"
cat >"$dir/retroarch.cfg" <<CONFIG
video_driver = "gl"
video_gpu_screenshot = "true"
video_fullscreen = "true"
video_vsync = "false"
audio_driver = "null"
audio_sync = "false"
menu_driver = "rgui"
config_save_on_exit = "false"
global_core_options = "true"
core_options_path = "$dir/options.cfg"
libretro_directory = "$dir/cores"
libretro_info_path = "$dir/cores"
savestate_directory = "$dir"
savefile_directory = "$dir"
CONFIG
printf 'zorbitex_setup = "options"\nzorbitex_time_of_day = "12:00:00"\n' >"$dir/options.cfg"
HOME="$dir/home" XDG_CONFIG_HOME="$dir/home" xvfb-run -a -n 340 -s "-screen 0 1280x960x24" \
    retroarch -L "$dir/cores/zorbitex_libretro.so" --config "$dir/retroarch.cfg" \
    --max-frames 1300 --max-frames-ss --max-frames-ss-path "$dir/shot.png" >/dev/null 2>&1
cp "$dir/shot.png" "$out"
echo "wrote $out"
