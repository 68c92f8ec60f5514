#!/usr/bin/env bash
# CI, as root, after the unit tests: the Debian packages built (scripts/build-deb.sh, without
# their tests, which ran just before on the same sources), installed with apt and used from an
# empty folder as a user would (tests/package/check_installed.sh against the build folder BUILD),
# RetroArch given the core by its short name, --record without the
# recorder's package, and all of it purged again without a file left behind.
#   tests/package/check_install.sh [BUILD (build)]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="$(cd "${1:-build}" && pwd)"
if [ "$(id -u)" -ne 0 ]; then
    echo "check_install: run as root: it installs and purges packages" >&2
    exit 2
fi
here=tests/package
scratch="$(mktemp -d "${TMPDIR:-/tmp}/zbx-packages.XXXXXX")"
started=$(date +%s%N)
failed=0
fail() {
    echo "check_install: $*" >&2
    failed=1
}
step() {
    echo "== $* ($((($(date +%s%N) - started) / 1000000)) ms)"
}

step "building the packages"
DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" scripts/build-deb.sh >"$scratch/build.log" 2>&1 ||
    { tail -40 "$scratch/build.log"; exit 1; }
debs=(build-deb/*.deb)
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
echo "packages: ${packages[*]}"

# What the packages hold, and which of those paths the system had before (shared folders).
for deb in "${debs[@]}"; do
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' -e '/^$/d'
done | sort -u >"$scratch/contents"
while read -r path; do
    [ -e "$path" ] && echo "$path"
done <"$scratch/contents" >"$scratch/existed"

purge() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$@" >/dev/null 2>&1 || true
}
# Whatever happens, the machine is left without the packages.
trap 'purge "${packages[@]}"; rm -rf "$scratch"' EXIT

step "installing them with apt"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]/#/./}" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; exit 1; }
dpkg -L "${packages[@]}" | grep -vx '/\.' | sort -u >"$scratch/installed"
comm -23 "$scratch/contents" "$scratch/installed" >"$scratch/unlisted"
[ -s "$scratch/unlisted" ] && fail "installed but not listed by dpkg -L: $(cat "$scratch/unlisted")"

step "the installed programs"
ZBX_REQUIRE_TOOLS=1 "$here/check_installed.sh" programs /usr "$build" || failed=1
ZBX_REQUIRE_TOOLS=1 "$here/check_installed.sh" metadata /usr || failed=1
page="$(man -w zorbitex 2>/dev/null || true)"
[ "$page" = /usr/share/man/man6/zorbitex.6.gz ] || fail "man -w zorbitex finds '$page'"

step "RetroArch"
if [[ " ${packages[*]} " == *" libretro-zorbitex "* ]]; then
    "$here/retroarch_core.sh" "$scratch/retroarch" || failed=1
else
    fail "no libretro-zorbitex package was built"
fi

step "without the recorder's package"
recorder="$(dpkg -L zorbitex-recorder | grep '/zorbitex-record\.so$')"
purge zorbitex-recorder
"$here/check_installed.sh" no-recorder /usr "$recorder" zorbitex-recorder || failed=1

step "purging the packages"
purge "${packages[@]}"
for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 && fail "$package is still installed"
done
while read -r path; do
    if [ -e "$path" ] && ! grep -qxF "$path" "$scratch/existed"; then
        fail "left behind: $path"
    fi
done <"$scratch/installed"
step "done"
exit $failed
