#!/usr/bin/env bash
# Builds the Debian packages (zorbitex, zorbitex-recorder, and libretro-zorbitex once the core
# is in the tree) into build-deb/, from a clean export of the checkout: its last commit (git
# archive HEAD; uncommitted changes are not in the packages), or a copy without the build
# folders outside git. Then lintian checks them: any error or warning fails. The packages of
# debugging symbols go into build-deb/debug/.
#   scripts/build-deb.sh    (DEB_BUILD_OPTIONS passes on: nocheck, parallel=N; by default the
#                            build uses every core and runs the tests)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh deb
out=build-deb
version="$(dpkg-parsechangelog -S Version)"
name="zorbitex-$version"
rm -rf "$out"
mkdir -p "$out"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "build-deb: uncommitted changes are left out: the packages are built from HEAD" >&2
    fi
    git archive --format=tar --prefix="$name/" HEAD | tar -x -C "$out"
else
    mkdir "$out/$name"
    tar -c --exclude='./build*' --exclude='./.git' . | tar -x -C "$out/$name"
fi
options="${DEB_BUILD_OPTIONS:-}"
[[ "$options" == *parallel=* ]] || options="$options parallel=$(nproc)"
(cd "$out/$name" && DEB_BUILD_OPTIONS="$options" dpkg-buildpackage -b -us -uc)
rm -rf "${out:?}/$name"
lintian --fail-on error,warning --display-info "$out"/zorbitex_*.changes
# The debugging symbols apart, so that build-deb/*.deb are the packages to install.
mkdir "$out/debug"
mv "$out"/*-dbgsym_*.deb "$out/debug/"
ls -l "$out"/*.deb "$out"/debug
