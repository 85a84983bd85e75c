#!/usr/bin/env bash
# Terminal session figures: throughput to a WebSocket client against the raw
# PTY limit, keystroke echo against a raw PTY echo, and 100 idle sessions.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake --build "$build" --target bench_session_bench -j 2 >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
"$build/bench/bench_session_bench"
