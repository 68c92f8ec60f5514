#!/usr/bin/env bash
# An installation moved whole still works: installs the build BUILD into a scratch prefix, moves
# that prefix elsewhere and checks it there (tests/package/check_installed.sh MODE); in the
# programs mode also without its recorder module, whose absence --record then names (with
# PACKAGE, the build's recorder package, when it has one).
#   tests/package/relocated_install_test.sh BUILD programs|metadata [PACKAGE]
set -euo pipefail
build="$(cd "$1" && pwd)"
mode="$2"
package="${3:-}"
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/zbx-relocated.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# `cmake --install` writes its list of installed files into the build folder; a copy of the
# install script writes it here instead, so that the test leaves the build folder as it was.
sed "s|file(WRITE \"$build/|file(WRITE \"$scratch/|" "$build/cmake_install.cmake" \
    >"$scratch/install.cmake"
grep -q "file(WRITE \"$scratch/" "$scratch/install.cmake" || {
    echo "relocated_install_test: cannot move the install manifest out of $build" >&2
    exit 1
}
unset DESTDIR
cmake -DCMAKE_INSTALL_PREFIX="$scratch/first/usr" -P "$scratch/install.cmake" >/dev/null
mv "$scratch/first" "$scratch/moved"
root="$scratch/moved/usr"
"$here/check_installed.sh" "$mode" "$root" "$build"
[ "$mode" = programs ] || exit 0
recorder="$(find "$root"/lib* -path '*/zorbitex/zorbitex-record.so' | head -1)"
rm "$recorder"
"$here/check_installed.sh" no-recorder "$root" "$recorder" "$package"
