#!/usr/bin/env bash
# A bounded fuzz run of the module loader and player: builds the fuzz target with clang into
# BUILD_DIR (default build-fuzz), writes the seed corpus, and fuzzes for SECONDS (default 90).
# New inputs go to BUILD_DIR/fuzz-corpus (kept between runs); a crash, leak or sanitizer report
# stops the run, leaves the input as BUILD_DIR/crash-* and makes the script fail.
#
#   fuzz/run_fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-90}"
dir="${BUILD_DIR:-build-fuzz}"

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZBX_FUZZ=ON -DZBX_TESTS=OFF -DZBX_BENCH=OFF -DZBX_SDL_HOST=OFF >/dev/null
cmake --build "$dir" --target module_fuzzer fuzz_seed_corpus

mkdir -p "$dir/fuzz-corpus"
cd "$dir"
./module_fuzzer -max_total_time="$seconds" -max_len=20000 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix=./ fuzz-corpus fuzz-seeds
