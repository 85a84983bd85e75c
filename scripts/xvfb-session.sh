# Sourced by the desktop tests: a private Xvfb display with openbox, which
# honours the window's size hints as a desktop's window manager would, and a
# private session bus, so that a test's Loomdeck never meets the user's own
# (a second launch only raises the running window). XVFB_SCREEN sets the
# screen's size (default 1600x1000x24). A test that brings its
# own bus (dbus-run-session) sets LOOMDECK_PRIVATE_BUS and keeps it.

start_xvfb_session() {
    if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
        echo "desktop tests need Xvfb and openbox (scripts/install-deps.sh installs them)"
        return 1
    fi
    local display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1600x1000x24}" -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    local deadline=$((SECONDS + 20))
    until [ -s "$display_file" ]; do
        if [ $SECONDS -ge $deadline ]; then echo "Xvfb did not start"; return 1; fi
        sleep 0.1
    done
    export DISPLAY=":$(head -n 1 "$display_file")"
    rm -f "$display_file"
    if [ -z "${LOOMDECK_PRIVATE_BUS:-}" ]; then
        local bus_file
        bus_file=$(mktemp)
        dbus-daemon --session --nofork --print-address=3 3>"$bus_file" >/dev/null 2>&1 &
        BUS_PID=$!
        deadline=$((SECONDS + 20))
        until [ -s "$bus_file" ]; do
            if [ $SECONDS -ge $deadline ]; then echo "dbus-daemon did not start"; return 1; fi
            sleep 0.1
        done
        export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$bus_file")
        rm -f "$bus_file"
    fi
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
    [ -n "${BUS_PID:-}" ] && kill "$BUS_PID" 2>/dev/null
    wait 2>/dev/null
    return 0
}
