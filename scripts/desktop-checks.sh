# Sourced by the desktop tests (after xvfb-session.sh): counted checks,
# waiting with a deadline, and the program started under Xvfb.

passed=0 failed=0
check() { # check "what" actual expected
    if [ "$2" = "$3" ]; then
        passed=$((passed + 1)); echo "ok: $1"
    else
        failed=$((failed + 1)); echo "FAILED: $1: got '$2', expected '$3'"
    fi
}

wait_for() { # wait_for seconds command...
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

# Starts the desktop program under the Xvfb session with a fresh HOME and bash
# as the shell; sets `home`, `log` (its output) and `app_pid`, and ends it all
# on exit. KEEP_LOG=file keeps a copy of the output.
start_desktop_app() { # start_desktop_app path/to/tessaloom
    start_xvfb_session || exit 1
    home=$(mktemp -d)
    log=$(mktemp)
    HOME=$home SHELL=/bin/bash "$1" >"$log" 2>&1 &
    app_pid=$!
    trap stop_desktop_app EXIT
}

stop_desktop_app() {
    kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null
    stop_xvfb_session
    if [ -n "${KEEP_LOG:-}" ]; then cp "$log" "$KEEP_LOG"; fi
    rm -rf "$home" "$log"
}
