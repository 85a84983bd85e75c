#!/usr/bin/env bash
# End-to-end throughput of terminal output into the page: a 50 MB mixed
# payload cat-ed in one terminal, then in eight at once, against xterm.js's own
# parse rate in the same headless Chromium, and how fast a click is answered
# during the flood. Needs the full build (with the page). PAYLOAD_MB and
# FLOOD_TERMINALS change the load; NO_PAGE_LOG=1 silences the page's per-chunk
# log lines, to see what they cost.
#
#   bench/page-throughput.bench.sh [path/to/tessaloom]
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/tessaloom}")
[ -x "$binary" ] || { echo "page-throughput: build $binary first (make build)"; exit 1; }
cd ui
TESSALOOM_BIN="$binary" npx vitest run --config vitest.bench.config.ts e2e/pageThroughput.run.ts
echo "figures: bench/output/page-throughput.json"
