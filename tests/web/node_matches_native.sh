#!/usr/bin/env bash
# The same machine on another compiler and word size: the headless host built with em++ and run
# under node must give the native build's trace, WAV and output byte for byte, for runs with and
# without sound. Exits 77 (skipped) when either build is missing, or the page's was built from
# other sources than these.
#   tests/web/node_matches_native.sh [NATIVE_BUILD (build)] [WEB_BUILD (build-web)]
set -euo pipefail
cd "$(dirname "$0")/../.."
native="${1:-build}/zorbitex"
node_host="${2:-build-web}/cmake/zorbitex.js"
for file in "$native" "$node_host"; do
    [ -e "$file" ] || { echo "node_matches_native: $file is missing (build it first)" >&2; exit 77; }
done
tests/web/page_is_current.sh "${2:-build-web}"
tune_dir="$(cd "${1:-build}" && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/zbx-node.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

failed=0
compare() {
    local name="$1"
    shift
    local status_native=0 status_node=0
    "$native" --headless --dir "$tune_dir" --trace "$scratch/native.trace" \
        --wav "$scratch/native.wav" "$@" >"$scratch/native.out" 2>"$scratch/native.err" ||
        status_native=$?
    local start end
    start=$(date +%s%N)
    node "$node_host" --headless --dir "$tune_dir" --trace "$scratch/node.trace" \
        --wav "$scratch/node.wav" "$@" >"$scratch/node.out" 2>"$scratch/node.err" ||
        status_node=$?
    end=$(date +%s%N)
    local verdict="identical"
    if [ "$status_native" != "$status_node" ]; then
        verdict="DIFFERENT exit status ($status_native native, $status_node node)"
    else
        for kind in trace wav out err; do
            if ! cmp -s "$scratch/native.$kind" "$scratch/node.$kind"; then
                verdict="DIFFERENT $kind: $(cmp "$scratch/native.$kind" "$scratch/node.$kind" 2>&1 | head -1)"
                break
            fi
        done
    fi
    printf '%s: %s (trace %s bytes, WAV %s bytes, node %d ms)\n' "$name" "$verdict" \
        "$(stat -c %s "$scratch/native.trace")" "$(stat -c %s "$scratch/native.wav")" \
        $(((end - start) / 1000000))
    [ "$verdict" = identical ] || failed=1
}

compare "20 s with sound" --keys 2500:1,4000:0,5500:3,20000:esc
compare "without a card" --sb none --keys 2500:2,9000:esc --time-of-day 23:59:58
compare "a card that never interrupts" --sb-fault no-irq --keys 2500:1,4000:2,5500:6,12000:esc
exit $failed
