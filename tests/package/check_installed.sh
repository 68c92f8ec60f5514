#!/usr/bin/env bash
# Checks an installation of the intro at ROOT (a prefix: /usr, or a folder `cmake --install`
# filled), against the build folder BUILD it was made from. Every run starts in an empty folder
# of its own, so nothing is found by the current directory.
#   tests/package/check_installed.sh programs ROOT BUILD
#       the installed zorbitex finds its tune (its --wav equals the build's byte for byte) and
#       its recorder (a --record loads the installed module); zorbitex-play plays the installed
#       tune as the build's does
#   tests/package/check_installed.sh metadata ROOT
#       the manual pages render without a warning and name every option of --help; the desktop
#       entry and the metainfo pass their validators; the icons are there at their sizes.
#       Exits 77 (skipped) when a validator is not installed, unless ZBX_REQUIRE_TOOLS=1.
#   tests/package/check_installed.sh no-recorder ROOT RECORDER [PACKAGE]
#       with the recorder module RECORDER gone, --record ends with status 2 and names the
#       module's installed place (and "install the PACKAGE package" when PACKAGE is given)
# The installed layout below ROOT, as the build's install directories give it (Debian's):
#   ZBX_GAMESDIR (games), ZBX_BINDIR (bin), ZBX_TUNEDIR (share/games/zorbitex),
#   ZBX_DATADIR (share), ZBX_MANDIR (share/man); the recorder is looked up below ROOT/lib*.
set -euo pipefail
mode="$1"
root="$2"
games="$root/${ZBX_GAMESDIR:-games}"
bin="$root/${ZBX_BINDIR:-bin}"
tune="$root/${ZBX_TUNEDIR:-share/games/zorbitex}/zorbitex.ned"
data="$root/${ZBX_DATADIR:-share}"
man="$root/${ZBX_MANDIR:-share/man}"
app_id=invalid.zorbitex.zorbitex92
scratch="$(mktemp -d "${TMPDIR:-/tmp}/zbx-installed.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failed=0

fail() {
    echo "check_installed: $*" >&2
    failed=1
}

# The recorder module below ROOT's library folders.
installed_recorder() {
    find "$root"/lib* -path '*/zorbitex/zorbitex-record.so' 2>/dev/null | head -1
}

programs() {
    local build
    build="$(cd "$1" && pwd)"
    mkdir "$scratch/empty"
    cd "$scratch/empty"
    local keys=(--headless --keys 2500:1,3500:0,4500:6,12000:esc)
    "$build/zorbitex" "${keys[@]}" --wav "$scratch/build.wav" >/dev/null ||
        fail "the build's zorbitex failed"
    if "$games/zorbitex" "${keys[@]}" --wav "$scratch/installed.wav" >/dev/null; then
        cmp -s "$scratch/build.wav" "$scratch/installed.wav" ||
            fail "the installed zorbitex's WAV differs from the build's"
    else
        fail "the installed zorbitex failed (status $?)"
    fi
    local recorder
    recorder="$(installed_recorder)"
    [ -n "$recorder" ] || fail "no recorder module below $root/lib*"
    if LD_DEBUG=files "$games/zorbitex" --headless --sb none --keys 2500:2,6000:esc \
        --record-size 64x48 --record "$scratch/x.mkv" >/dev/null 2>"$scratch/record.err"; then
        [ "$(od -An -tx1 -N4 "$scratch/x.mkv" | tr -d ' ')" = 1a45dfa3 ] ||
            fail "the recording is not a Matroska file"
        # The dynamic linker's word that it opened that file (for the program, or for the
        # address sanitizer's runtime that stands in for its dlopen).
        grep -qF "file=$recorder [0];  dynamically loaded by " "$scratch/record.err" ||
            fail "the recording did not load $recorder"
    else
        fail "the installed zorbitex could not record: $(grep -v '^ *[0-9]*:' "$scratch/record.err")"
    fi
    local play=("$tune" --rate 23000 --ticks 600)
    "$build/zorbitex-play" "${play[@]}" --wav "$scratch/build-play.wav" ||
        fail "the build's zorbitex-play failed"
    if "$bin/zorbitex-play" "${play[@]}" --wav "$scratch/installed-play.wav"; then
        cmp -s "$scratch/build-play.wav" "$scratch/installed-play.wav" ||
            fail "the installed zorbitex-play's WAV differs from the build's"
    else
        fail "the installed zorbitex-play failed"
    fi
    [ -z "$(ls -A "$scratch/empty")" ] || fail "a run wrote into the current folder"
}

require_tools() {
    local tool missing=()
    for tool in "$@"; do command -v "$tool" >/dev/null || missing+=("$tool"); done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "${ZBX_REQUIRE_TOOLS:-0}" = 1 ]; then
        echo "check_installed: missing ${missing[*]}" >&2
        exit 1
    fi
    echo "check_installed: skipped, ${missing[*]} not installed" >&2
    exit 77
}

# A PNG's width and height: the IHDR chunk's two big-endian words at byte 16.
png_size() {
    local b
    read -r -a b < <(od -An -tu1 -j16 -N8 "$1" 2>/dev/null) || true
    [ ${#b[@]} -eq 8 ] || return 0
    echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3])) $(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

# The page renders without a warning and names every option the program's --help lists.
check_page() {
    local page="$1" program="$2"
    [ -e "$page" ] || { fail "no manual page $page"; return; }
    local warnings
    warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "$page: $warnings"
    MANWIDTH=80 man -l "$page" 2>/dev/null >"$scratch/page.txt"
    local option
    for option in $("$program" --help | sed -n 's/^  \(--[a-z0-9-]*\).*/\1/p'); do
        grep -q -- "$option" "$scratch/page.txt" || fail "$page does not name $option"
    done
}

metadata() {
    require_tools man desktop-file-validate appstreamcli
    local page
    page="$(ls "$man/man6/zorbitex.6"* 2>/dev/null | head -1)"
    check_page "${page:-$man/man6/zorbitex.6}" "$games/zorbitex"
    page="$(ls "$man/man1/zorbitex-play.1"* 2>/dev/null | head -1)"
    check_page "${page:-$man/man1/zorbitex-play.1}" "$bin/zorbitex-play"
    desktop-file-validate "$data/applications/$app_id.desktop" || fail "the desktop entry"
    appstreamcli validate --no-net "$data/metainfo/$app_id.metainfo.xml" >"$scratch/as.txt" ||
        fail "the metainfo: $(cat "$scratch/as.txt")"
    local size icon
    for size in 16 32 48 64 128 256; do
        icon="$data/icons/hicolor/${size}x$size/apps/$app_id.png"
        [ "$(png_size "$icon")" = "$size $size" ] || fail "no $size x $size icon at $icon"
    done
}

no_recorder() {
    local recorder="$1" package="${2:-}"
    [ -e "$recorder" ] && fail "the recorder $recorder is still there"
    mkdir "$scratch/empty"
    cd "$scratch/empty"
    local status=0
    "$games/zorbitex" --headless --sb none --keys 2500:2,6000:esc --record x.mkv \
        >/dev/null 2>"$scratch/err" || status=$?
    [ "$status" = 2 ] || fail "--record without the recorder gave status $status, not 2"
    grep -q "cannot load the recorder $recorder:" "$scratch/err" ||
        fail "the message does not name $recorder: $(cat "$scratch/err")"
    if [ -n "$package" ]; then
        grep -q "install the $package package" "$scratch/err" ||
            fail "the message does not name the package $package: $(cat "$scratch/err")"
    fi
    [ -z "$(ls -A "$scratch/empty")" ] || fail "the failed run left a file behind"
}

case "$mode" in
    programs) programs "$3" ;;
    metadata) metadata ;;
    no-recorder) no_recorder "$3" "${4:-}" ;;
    *)
        echo "usage: check_installed.sh programs|metadata|no-recorder ROOT ..." >&2
        exit 2
        ;;
esac
exit $failed
