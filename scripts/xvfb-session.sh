# Sourced by the desktop tests: a private Xvfb display with openbox, which
# honours the window's size hints as a desktop's window manager would.

start_xvfb_session() {
    if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
        echo "desktop tests need Xvfb and openbox (scripts/install-deps.sh installs them)"
        return 1
    fi
    local display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    local deadline=$((SECONDS + 20))
    until [ -s "$display_file" ]; do
        if [ $SECONDS -ge $deadline ]; then echo "Xvfb did not start"; return 1; fi
        sleep 0.1
    done
    export DISPLAY=":$(head -n 1 "$display_file")"
    rm -f "$display_file"
    openbox >/dev/null 2>&1 &
    WM_PID=$!
    deadline=$((SECONDS + 20))
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        if [ $SECONDS -ge $deadline ]; then echo "openbox did not start"; return 1; fi
        sleep 0.1
    done
}

stop_xvfb_session() {
    [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    wait 2>/dev/null
    return 0
}
