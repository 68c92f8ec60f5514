# Sourced by the scripts that run the libretro core in Debian's RetroArch (bench/libretro_rewind.sh,
# scripts/retroarch-screenshot.sh): retroarch_setup BUILD_DIR DIR lays out in DIR a home of
# RetroArch's own, its cores folder with the core and its .info (RetroArch reads the .info files
# of the cores there only), a configuration retroarch.cfg (no sound device, states and saves in
# DIR, the core's options from DIR/options.cfg: the dialogue answered by the options, the clock
# at 12:00:00); the caller appends its own settings to the configuration.
retroarch_setup() {
    local build dir
    build="$(cd "$1" && pwd)"
    dir="$2"
    [ -f "$build/zorbitex_libretro.so" ] || { echo "no $build/zorbitex_libretro.so; build first" >&2; return 1; }
    mkdir -p "$dir/home" "$dir/cores"
    cp "$build/zorbitex_libretro.so" "$build/zorbitex_libretro.info" "$dir/cores/"
    cat >"$dir/retroarch.cfg" <<CONFIG
video_driver = "gl"
audio_driver = "null"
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
}
