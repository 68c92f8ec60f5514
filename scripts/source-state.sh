#!/usr/bin/env bash
# Prints the state of the sources: the commit checked out, followed, when tracked files differ
# from it, by "+" and a digest of the difference (files not yet added to git are not seen);
# "unknown" outside a git checkout. scripts/build-web.sh records it as build-web/commit, and the
# page's tests compare it with the sources they are run from.
set -euo pipefail
cd "$(dirname "$0")/.."
git=(git --no-optional-locks)
if ! commit=$("${git[@]}" rev-parse --verify HEAD 2>/dev/null); then
    echo unknown
    exit 0
fi
if "${git[@]}" diff --quiet HEAD --; then
    echo "$commit"
else
    echo "$commit+$("${git[@]}" diff --binary HEAD -- | sha256sum | cut -c1-16)"
fi
