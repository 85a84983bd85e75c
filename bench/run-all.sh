#!/usr/bin/env bash
# Runs every benchmark script in bench/ and prints their figures. With
# BENCH_SMOKE=1 each runs once on a tiny load (figures not judged), so a broken
# benchmark fails the tests; the exit status says whether every script ran.
set -uo pipefail
cd "$(dirname "$0")/.."
failed=()
for script in bench/*.bench.sh; do
    [ -e "$script" ] || continue
    echo "=== $script"
    bash "$script" || { echo "=== $script failed"; failed+=("$script"); }
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "benchmarks that failed: ${failed[*]}"
    exit 1
fi
