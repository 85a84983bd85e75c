#!/usr/bin/env bash
# Time a second launch of the desktop program takes to hand over to the
# running window and end, median of 5, beside the time `tessaloom --version`
# takes (loading the executable and its libraries, the floor of any launch).
set -uo pipefail
cd "$(dirname "$0")/.."
binary=${TESSALOOM_BIN:-$PWD/build/tessaloom}
source scripts/xvfb-session.sh
source scripts/desktop-checks.sh
start_desktop_app "$binary"
wait_for 60 grep -q '^\[FRONTEND\] App mounted$' "$log" || { echo "the first window did not start"; exit 1; }

median_ms() { # median_ms command...
    local times=() start end
    for run in 1 2 3 4 5; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        times+=($(((end - start) / 1000000)))
    done
    local sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    echo "${sorted[2]} ms (runs: ${times[*]})"
}
echo "tessaloom --version, median of 5: $(median_ms "$binary" --version)"
echo "second launch handing over to the window, median of 5: $(median_ms env HOME="$home" "$binary")"
