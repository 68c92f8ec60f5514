#!/usr/bin/env bash
# Remakes pc/firmware/rom_fonts.cpp from the VGA ROM fonts in Debian's linux-source-6.1 package
# (apt-get install linux-source-6.1; about 140 MB, needed only here, never by the build).
#   tools/make_rom_fonts/regenerate.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
package=linux-source-6.1
tarball=/usr/src/$package.tar.xz
version=$(dpkg-query -W -f='${Version}' "$package")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xJf "$tarball" -C "$work" "$package/lib/fonts/font_8x16.c" "$package/lib/fonts/font_8x8.c"
cmake --build "$build" --target make_rom_fonts
"$build/tools/make_rom_fonts/make_rom_fonts" "$work/$package" "$package $version" pc/firmware/rom_fonts.cpp
