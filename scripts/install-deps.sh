#!/usr/bin/env bash
# Installs the Debian packages the project needs, if any are missing (with sudo unless root).
#   scripts/install-deps.sh [run|test|web|deb|all]
# run: what building and running the intro and zorbitex-play need (./run);
# test: that and what the tests, benchmarks, fuzz target and the window host's check under a
#   virtual display need (./test); web: what building and running the run packages need plus the
#   page's build and its tests in a browser (scripts/build-web.sh); deb: what building and
#   running need plus building the Debian packages and checking them (scripts/build-deb.sh);
#   all (the default, CI): everything.
set -euo pipefail
run_packages=(
    cmake ninja-build g++ pkg-config           # build
    libsdl2-dev libpng-dev zlib1g-dev          # window, audio, screenshots
    libx11-dev                                 # the window: the X server's errors about it
    libavformat-dev libavcodec-dev libswscale-dev libavutil-dev  # video recording
)
test_packages=(
    libgtest-dev libbenchmark-dev              # tests and benchmarks
    binutils                                   # nm: a test lists the intro's globals
    clang libclang-rt-14-dev                   # the fuzz target (libFuzzer)
    xmp openmpt123                             # the players the mixing benchmark compares against
    tecnoballz-data                            # its corpus: a game's four-channel modules
    valgrind time                              # benchmarks: callgrind, /usr/bin/time
    ffmpeg                                     # the recording benchmark's comparison
    xvfb xauth                                 # the window host's check under a virtual display
    xdotool                                    # pressing the window's capture keys there
    libgl1-mesa-dri openbox                    # its GPU path there (Mesa's llvmpipe), a window manager
    appstream desktop-file-utils man-db        # the installation's metainfo, desktop entry, pages
    retroarch                                  # the libretro core's frontend, under Xvfb
)
deb_packages=(
    debhelper dpkg-dev lintian                 # building the Debian packages and checking them
    libgtest-dev                               # the tests their build runs
    appstream desktop-file-utils man-db        # the installation's metainfo, desktop entry, pages
)
web_packages=(
    emscripten nodejs                          # the page: em++, and node for the headless host
    chromium chromium-driver python3-selenium  # the page's tests in a real browser
)
case "${1:-all}" in
    run) packages=("${run_packages[@]}") ;;
    test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    web) packages=("${run_packages[@]}" "${web_packages[@]}") ;;
    deb) packages=("${run_packages[@]}" "${deb_packages[@]}") ;;
    all)
        packages=("${run_packages[@]}" "${test_packages[@]}" "${web_packages[@]}"
            "${deb_packages[@]}")
        ;;
    *)
        echo "usage: scripts/install-deps.sh [run|test|web|deb|all]" >&2
        exit 2
        ;;
esac
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
