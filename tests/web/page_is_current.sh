#!/usr/bin/env bash
# Exits 0 when the page's build in SITE was built from the sources as they are now (the state
# that scripts/build-web.sh recorded in SITE/commit, from scripts/source-state.sh); otherwise
# says why and exits 77, the page's tests' "skipped".
#   tests/web/page_is_current.sh SITE
set -euo pipefail
site="$1"
now="$("$(dirname "$0")/../../scripts/source-state.sh")"
if [ ! -f "$site/commit" ]; then
    echo "$site: no record of the sources it was built from; rebuild it (scripts/build-web.sh)" >&2
    exit 77
fi
built="$(cat "$site/commit")"
if [ "$built" != "$now" ]; then
    echo "$site was built from $built, the sources are at $now;" \
        "rebuild it (scripts/build-web.sh)" >&2
    exit 77
fi
