#!/usr/bin/env bash
# Time from process start to the page's "App mounted" in the desktop window
# under Xvfb, median of 5 runs.
set -uo pipefail
cd "$(dirname "$0")/.."
binary=${TESSALOOM_BIN:-$PWD/build/tessaloom}
source scripts/xvfb-session.sh
start_xvfb_session || exit 1
trap stop_xvfb_session EXIT

times=()
for run in 1 2 3 4 5; do
    home=$(mktemp -d)
    log=$(mktemp)
    start=$(date +%s%N)
    HOME=$home "$binary" >"$log" 2>&1 &
    pid=$!
    until grep -q '^\[FRONTEND\] App mounted$' "$log"; do
        sleep 0.005
        if ! kill -0 "$pid" 2>/dev/null; then echo "run $run: tessaloom exited"; break; fi
    done
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    rm -rf "$home" "$log"
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "start-up to App mounted (ms): ${times[*]}"
echo "start-up to App mounted, median of 5: ${sorted[2]} ms"
