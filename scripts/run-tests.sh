#!/usr/bin/env bash
# Runs every test against the builds made by `make test`: the core's unit
# tests (plain and under AddressSanitizer + UndefinedBehaviorSanitizer; the
# plain ones include the check that the user's guide names every option and
# `tessaloom ctl` verb the executable prints), a
# short run of every fuzz harness, the page's unit tests, the browser tests
# (with the real agent CLIs, installed into the build folder first),
# the desktop tests under Xvfb (the security probe among them), the window tests that drive the desktop
# window through WebKitWebDriver, the installed files and Debian package, and
# every benchmark once on a tiny load (its figures are not judged; a broken
# benchmark fails here).
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD="${BUILD:-build}" ASAN_BUILD="${ASAN_BUILD:-build-asan}"
failed=()
# Each suite's output is also kept in a log of its own, so that the end of
# the run can say which tests failed: a CI log is often read from its tail.
LOGS="$BUILD/test-logs"
rm -rf "$LOGS"
mkdir -p "$LOGS"
step() {
    local name=$1
    shift
    local log
    log="$LOGS/$(tr -cs 'a-zA-Z0-9' '-' <<<"$name" | sed 's/-$//').log"
    echo "=== $name"
    set +e
    "$@" 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -eq 0 ]; then echo "=== $name: passed"; else echo "=== $name: FAILED"; failed+=("$name:$log"); fi
}

# The lines of a failed suite's log that name what failed, without colours.
failure_lines() {
    sed -E 's/\x1b\[[0-9;]*[A-Za-z]//g' "$1" |
        grep -E '(^| )(FAIL|FAILED|Failed|failed)( |:|$)|×|✗|AssertionError|Error:|Expected|Received|\[  FAILED  \]' |
        grep -v -E '^=== ' | tail -n 25
}

step "layering of the core and the page" bash scripts/check-layers.sh
step "core unit tests" ctest --test-dir "$BUILD" --output-on-failure -j 2
step "core unit tests (asan+ubsan)" env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --test-dir "$ASAN_BUILD" --output-on-failure -j 2
# Each harness briefly: enough to catch a regression on the seeds and what
# grows from them; `make fuzz` runs them longer.
step "fuzzing (${TEST_FUZZ_SECONDS:-10} s per harness)" env FUZZ_SECONDS="${TEST_FUZZ_SECONDS:-10}" bash scripts/run-fuzz.sh
step "page unit tests" npm --prefix ui test --silent
# The real agent CLIs for the browser tests, cached in the build folder.
step "agent CLIs for the browser tests" bash scripts/install-real-agents.sh "$BUILD"
step "browser tests" env TESSALOOM_BIN="$PWD/$BUILD/tessaloom" REAL_AGENTS_DIR="$PWD/$BUILD/real-agents" REAL_AGENTS_REQUIRED=1 \
    npm --prefix ui run --silent e2e
step "desktop smoke test" bash scripts/desktop-smoke-test.sh "$PWD/$BUILD/tessaloom"
step "desktop terminal smoke test" bash scripts/desktop-terminal-smoke.sh "$PWD/$BUILD/tessaloom"
step "desktop reload test" bash scripts/desktop-reload-smoke.sh "$PWD/$BUILD/tessaloom"
step "desktop voice test" bash scripts/desktop-voice-smoke.sh "$PWD/$BUILD/tessaloom"
step "desktop single-instance test" bash scripts/desktop-single-instance.sh "$PWD/$BUILD/tessaloom"
step "desktop security probe" bash scripts/desktop-security-probe.sh "$PWD/$BUILD/tessaloom"
step "install and package test" bash scripts/package-test.sh "$PWD/$BUILD"
step "window tests (WebKitWebDriver)" bash scripts/window-tests.sh "$PWD/$BUILD/tessaloom"
step "benchmarks (smoke)" env BENCH_SMOKE=1 TESSALOOM_BIN="$PWD/$BUILD/tessaloom" bash bench/run-all.sh

if [ ${#failed[@]} -gt 0 ]; then
    names=()
    for entry in "${failed[@]}"; do
        names+=("${entry%%:*}")
        echo "--- what failed in ${entry%%:*} (whole log: ${entry#*:})"
        failure_lines "${entry#*:}" || true
    done
    echo "failed: ${names[*]}"
    exit 1
fi
echo "all test suites passed"
