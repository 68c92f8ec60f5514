#!/usr/bin/env bash
# A bounded fuzz run of the module loader and player: builds the fuzz target with clang into
# BUILD_DIR (default build-fuzz), writes the seed corpus, and fuzzes for SECONDS (default 90)
# with WORKERS fuzzer processes side by side (default 1), which share the corpus. New inputs go
# to BUILD_DIR/fuzz-corpus (kept between runs); a crash, leak, sanitizer report or a mixer that
# differs from the plain rules stops that worker, leaves the input as BUILD_DIR/crash-* (or
# leak-*, timeout-*, oom-*) and makes the script fail. At the end it prints the inputs tried, in
# all and per second per worker.
#
#   fuzz/run_fuzz.sh [SECONDS] [WORKERS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-90}"
workers="${2:-1}"
dir="${BUILD_DIR:-build-fuzz}"
if ! [[ "$seconds" =~ ^[0-9]+$ && "$workers" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: fuzz/run_fuzz.sh [SECONDS] [WORKERS]" >&2
    exit 2
fi

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZBX_FUZZ=ON -DZBX_TESTS=OFF -DZBX_BENCH=OFF -DZBX_SDL_HOST=OFF >/dev/null
cmake --build "$dir" --target module_fuzzer fuzz_seed_corpus

dictionary="$(pwd)/fuzz/module.dict"
mkdir -p "$dir/fuzz-corpus" "$dir/fuzz-logs"
cd "$dir"
rm -f fuzz-logs/fuzz-*.log
options=(-max_total_time="$seconds" -max_len=20000 -timeout=20 -rss_limit_mb=2048
    -dict="$dictionary" -print_final_stats=1 -artifact_prefix="$PWD/")
status=0
if [ "$workers" -eq 1 ]; then
    ./module_fuzzer "${options[@]}" fuzz-corpus fuzz-seeds >fuzz-logs/fuzz-0.log 2>&1 ||
        status=$?
else
    # One process per worker, each writing its own log (fuzz-logs/fuzz-N.log).
    (cd fuzz-logs && ../module_fuzzer "${options[@]}" -jobs="$workers" -workers="$workers" \
        ../fuzz-corpus ../fuzz-seeds >/dev/null 2>&1) || status=$?
fi

# The workers' figures, and any finding.
grep -hE '^#[0-9]+[[:space:]]+(INITED|DONE)' fuzz-logs/fuzz-*.log || true
awk '/^stat::number_of_executed_units:/ { runs += $2 }
     /^stat::average_exec_per_sec:/ { rate += $2; n++ }
     END { if (n) printf "%d inputs tried by %d workers, %.0f a second per worker\n",
               runs, n, rate / n }' fuzz-logs/fuzz-*.log
if grep -lE '==[0-9]+==ERROR|^SUMMARY: |module_fuzzer: the mixer differs|Test unit written' \
    fuzz-logs/fuzz-*.log; then
    grep -hE -A12 '==[0-9]+==ERROR|module_fuzzer: the mixer differs' fuzz-logs/fuzz-*.log |
        head -60 >&2 || true
    echo "run_fuzz: a finding (the logs named above, in ${dir}/fuzz-logs; ${dir}/crash-*)" >&2
    exit 1
fi
if [ "$status" -ne 0 ]; then
    echo "run_fuzz: the fuzzer ended with status $status" >&2
    exit 1
fi
