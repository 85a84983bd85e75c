#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz/, with clang) and runs each for
# FUZZ_SECONDS seconds (default 60), starting from the seed corpus in
# fuzz/corpus/<harness>. Any crash, leak, timeout or sanitizer report fails
# the run; the input is kept under $FUZZ_BUILD/artifacts. Prints the
# executions per harness.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
FUZZ_BUILD="${FUZZ_BUILD:-build-fuzz}"
JOBS="${JOBS:-$(nproc)}"

cmake -S fuzz -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$FUZZ_BUILD" -j "$JOBS"

harnesses=(${FUZZ_HARNESSES:-http_head websocket_reader command_dispatch utf8_decoder canvas_store canvas_document history_reader claude_history codex_history gemini_chat terminal_output_frame})
failed=()
total=0
for harness in "${harnesses[@]}"; do
    # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
    work="$FUZZ_BUILD/corpus/$harness"
    artifacts="$FUZZ_BUILD/artifacts/$harness/"
    mkdir -p "$work" "$artifacts"
    log="$FUZZ_BUILD/$harness.log"
    if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "./$FUZZ_BUILD/${harness}_fuzzer" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "fuzz/corpus/$harness" >"$log" 2>&1; then
        status=passed
    else
        status=FAILED
        failed+=("$harness")
        grep -E "ERROR|invariant|SUMMARY|Test unit written" "$log" | head -20 || true
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    total=$((total + ${runs:-0}))
    printf 'fuzz %-18s %-6s %12s executions in %ss\n' "$harness" "$status" "${runs:-?}" "$FUZZ_SECONDS"
done
echo "fuzz total: $total executions"
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz failures: ${failed[*]} (inputs under $FUZZ_BUILD/artifacts)"
    exit 1
fi
