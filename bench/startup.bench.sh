#!/usr/bin/env bash
# Time from process start to the page's "App mounted" in the desktop window
# under Xvfb, median of 5 runs.
set -uo pipefail
cd "$(dirname "$0")/.."
binary=${TESSALOOM_BIN:-$PWD/build/tessaloom}
source scripts/xvfb-session.sh
start_xvfb_session || exit 1
trap stop_xvfb_session EXIT

runs=5
[ -n "${BENCH_SMOKE:-}" ] && runs=1
times=()
status=0
for run in $(seq 1 $runs); do
    home=$(mktemp -d)
    log=$(mktemp)
    start=$(date +%s%N)
    HOME=$home "$binary" >"$log" 2>&1 &
    pid=$!
    deadline=$((start + 120 * 1000000000))
    until grep -q '^\[FRONTEND\] App mounted$' "$log"; do
        sleep 0.005
        if ! kill -0 "$pid" 2>/dev/null; then echo "run $run: tessaloom exited"; status=1; break; fi
        if [ "$(date +%s%N)" -gt "$deadline" ]; then echo "run $run: no App mounted after 120 s"; status=1; break; fi
    done
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    rm -rf "$home" "$log"
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "start-up to App mounted (ms): ${times[*]}"
echo "start-up to App mounted, median of $runs: ${sorted[$((runs / 2))]} ms"
exit $status
