#!/usr/bin/env bash
# The presenter's pacing targets, headless (a display simulated in virtual time), over a minute
# of the picture each:
#   --display-rate 60 --refresh host      0 dropped, 0 shown twice
#   --display-rate 59.94 --refresh host   the same
#   --display-rate 144 --refresh host     every frame shown exactly twice
#   --display-rate 60 (and 59.94)         10.086 (10.146) of every 70.086 frames dropped, never
#                                         in two refreshes running
# Prints each run's present line; exits 1 when a target is missed.
#   bench/presentation.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
program="$build/zorbitex"
[ -x "$program" ] || { echo "no $program; build first" >&2; exit 1; }
missed=0
check() {
    local rate="$1" refresh="$2" rule="$3"
    local line
    line=$("$program" --headless --keys 2500:2,60000:esc --present-stats --display-rate "$rate" \
        --refresh "$refresh" 2>&1 >/dev/null | grep 'zorbitex: present')
    local json="${line#zorbitex: present }"
    local verdict
    verdict=$(/usr/bin/python3 -c '
import json, sys
p = json.loads(sys.argv[1]); rule = sys.argv[2]; hz = float(sys.argv[3])
if rule == "once":
    ok = p["dropped"] == 0 and p["shown_more"] == 0
elif rule == "twice":
    ok = p["dropped"] == 0 and p["shown_once"] == 0 and p["refreshes"] == 2 * p["frames"]
else:
    share = p["dropped"] / p["frames"]
    ok = abs(share - (70.086 - hz) / 70.086) < 0.001 and p["longest_drop_run"] == 1
print("ok" if ok else "MISSED")' "$json" "$rule" "$rate")
    [ "$verdict" = ok ] || missed=1
    echo "--display-rate $rate --refresh $refresh: $verdict: $json"
}
check 60 host once
check 59.94 host once
check 144 host twice
check 60 vga drops
check 59.94 vga drops
exit "$missed"
