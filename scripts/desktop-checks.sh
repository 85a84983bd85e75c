# Sourced by the desktop tests: counted checks and waiting with a deadline.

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
