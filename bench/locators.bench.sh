#!/usr/bin/env bash
# Times the agent session locators against realistic stores (a 200 MB Claude
# history, 100,000 Codex threads, 500 Gemini chats) built in a temporary
# folder, which is removed afterwards. Prints the median time per call.
set -euo pipefail
cd "$(dirname "$0")/.."
binary="${BUILD:-build}/bench/bench_locators_bench"
if [ ! -x "$binary" ]; then
    echo "build $binary first (cmake --build ${BUILD:-build} --target bench_locators_bench)" >&2
    exit 1
fi
stores="$(mktemp -d "${TMPDIR:-/tmp}/loomdeck-locators-XXXXXX")"
trap 'rm -rf "$stores"' EXIT
"$binary" "$stores" "${CALLS:-200}"
