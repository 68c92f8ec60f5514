#!/usr/bin/env bash
# Installs the Debian packages the project needs, if any are missing (with sudo unless root).
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config           # build
    libgtest-dev libbenchmark-dev              # tests and benchmarks
    libsdl2-dev libpng-dev zlib1g-dev          # window, audio, screenshots
    libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev  # recording
    console-setup-linux                        # the VGA console fonts the character ROM is made from
    clang libclang-rt-14-dev                   # the fuzz target (libFuzzer)
    xmp openmpt123                             # the players the mixing benchmark compares against
    xvfb xauth                                 # the window host's check under a virtual display
)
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
