#!/usr/bin/env bash
# RetroArch as Debian sets it up (/etc/retroarch.cfg: the cores in libretro_directory, their
# info files in libretro_info_path) finds the installed core by its short name and reads its
# info file: `retroarch -L zorbitex` runs a few seconds of frames under Xvfb, and its log names
# the core file it found in the cores folder and the runtime log it keeps under the core's name
# from the info file (for a core without an info file it keeps none).
#   tests/package/retroarch_core.sh SCRATCH_DIR
set -euo pipefail
scratch="$1"
for tool in retroarch xvfb-run; do
    command -v "$tool" >/dev/null || { echo "retroarch_core: $tool is not installed" >&2; exit 1; }
done
setting() {
    local value
    value="$(sed -n "s/^$1 *= *\"\(.*\)\"\$/\1/p" /etc/retroarch.cfg)"
    echo "${value%/}"
}
core="$(setting libretro_directory)/zorbitex_libretro.so"
info="$(setting libretro_info_path)/zorbitex_libretro.info"
for file in "$core" "$info"; do
    [ -e "$file" ] || { echo "retroarch_core: no $file" >&2; exit 1; }
done
name="$(sed -n 's/^corename *= *"\(.*\)"$/\1/p' "$info")"
[ -n "$name" ] || { echo "retroarch_core: $info names no corename" >&2; exit 1; }
mkdir -p "$scratch/home"
# No sound device; no cache of the core infos, which RetroArch would write into the (system's)
# info folder; the runtime log on, whatever the defaults.
cat >"$scratch/test.cfg" <<'END'
audio_driver = "null"
core_info_cache_enable = "false"
content_runtime_log = "true"
END
status=0
HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" timeout 120 \
    xvfb-run -a -n 400 -s "-screen 0 1024x768x24" retroarch --verbose -L zorbitex \
    --max-frames=280 --appendconfig="$scratch/test.cfg" >"$scratch/retroarch.log" 2>&1 ||
    status=$?
failed=0
if [ "$status" != 0 ]; then
    echo "retroarch_core: retroarch ended with status $status" >&2
    failed=1
fi
grep -qF "argument \"zorbitex\" matches core file \"$core\"" "$scratch/retroarch.log" || {
    echo "retroarch_core: RetroArch did not find $core by its short name" >&2
    failed=1
}
grep -qF "logs/$name/$name.lrtl" "$scratch/retroarch.log" || {
    echo "retroarch_core: RetroArch did not read $info (no runtime log for '$name')" >&2
    failed=1
}
[ "$failed" = 0 ] || tail -30 "$scratch/retroarch.log" >&2
exit $failed
