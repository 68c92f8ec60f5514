#!/usr/bin/env bash
# Builds the page into build-web/ (or WEB_DIR): index.html, its scripts, the WebAssembly module
# and the tune, a folder any static web server can serve. Installs what is missing from Debian
# (emscripten, and what the page's browser tests use).
# The asset generators run natively (build-web/native); the machine and the intro are compiled
# with em++ (build-web/cmake), which also makes build-web/cmake/zorbitex.js, the headless host
# under node, for comparing its outputs with the native build's. The state of the sources it was
# built from goes into commit, beside index.html (scripts/source-state.sh), for the page's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${WEB_DIR:-build-web}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

scripts/install-deps.sh web

# The sources as they are now; recorded once the build has succeeded.
state="$(scripts/source-state.sh)"
rm -f "$out/commit" "$out/checked/commit"

# Debian's emscripten finds its JavaScript tools (acorn, terser) in Debian's node modules.
for folder in /usr/share/nodejs /usr/lib/nodejs; do
    [ -d "$folder" ] && export NODE_PATH="${NODE_PATH:+$NODE_PATH:}$folder"
done

jobs="${JOBS:-$(nproc)}"
# The generators only, natively, and the page's images from the machine's own frame.
cmake -S . -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZBX_TESTS=OFF -DZBX_BENCH=OFF \
    -DZBX_SDL_HOST=OFF >/dev/null
cmake --build "$out/native" -j "$jobs" --target make_rom_fonts make_picture make_font_sheet \
    make_scroll_text make_tune zorbitex-page-images
# The machine, the intro and the page, with em++.
emcmake cmake -S . -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZBX_TESTS=OFF \
    -DZBX_BENCH=OFF -DZBX_SDL_HOST=OFF -DZBX_NATIVE_TOOLS="$out/native/zbx-tools.cmake" \
    -DZBX_WEB_SITE_DIR="$out" >/dev/null
cmake --build "$out/cmake" -j "$jobs"
for site in "$out" "$out/checked"; do
    echo "$state" >"$site/commit"
done
echo "The page is in $out (index.html, its scripts zorbitex-page.js, page-*.js and" \
    "audio-output.js, zorbitex.js, zorbitex.wasm, zorbitex.ned, poster.png, social.png, favicon.png)."
