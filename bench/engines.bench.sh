#!/usr/bin/env bash
# The page in both engines side by side: a keystroke's echo, one terminal's
# flood and the idle page's CPU, in headless Chromium and in the desktop
# window (WebKitGTK, driven by WebKitWebDriver under a private Xvfb display),
# each as a ratio to its limit measured in the same page. Needs the full build
# (with the page). ENGINES picks the engines (chromium, window, window-always,
# window-never); PAYLOAD_MB, ECHO_SAMPLES and IDLE_TERMINALS change the load.
#
#   bench/engines.bench.sh [path/to/tessaloom]
set -uo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-${TESSALOOM_BIN:-build/tessaloom}}")
[ -x "$binary" ] || { echo "engines: build $binary first (make build)"; exit 1; }
if ! command -v WebKitWebDriver >/dev/null; then
    echo "engines: WebKitWebDriver is missing (scripts/install-deps.sh installs webkit2gtk-driver)"
    exit 1
fi
source scripts/xvfb-session.sh
trap stop_xvfb_session EXIT
start_xvfb_session || exit 1
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
(cd ui && TESSALOOM_BIN="$binary" npx vitest run --config vitest.bench.config.ts e2e/engines.run.ts) || exit 1
echo "figures: bench/output/engines.json"
