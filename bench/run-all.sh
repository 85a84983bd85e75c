#!/usr/bin/env bash
# Runs every benchmark script in bench/ and prints their figures.
set -uo pipefail
cd "$(dirname "$0")/.."
for script in bench/*.bench.sh; do
    [ -e "$script" ] || continue
    echo "=== $script"
    bash "$script" || echo "=== $script failed"
done
