#!/usr/bin/env bash
# Desktop voice tests: under Xvfb with openbox, the desktop core grabs the
# page's global voice shortcut on the X display; xdotool presses it and each
# press and release toggles voice once. The API key goes to a throw-away
# keyring (gnome-keyring on a private session bus, never the user's own).
# The Fn key part needs /dev/uinput and skips with a message where it is
# missing.
#
#   scripts/desktop-voice-smoke.sh path/to/tessaloom
set -uo pipefail
binary=$(realpath "${1:?usage: desktop-voice-smoke.sh path/to/tessaloom}")
cd "$(dirname "$0")/.."

# A private session bus, so the keyring test can never reach the user's.
if [ -z "${LOOMDECK_PRIVATE_BUS:-}" ]; then
    if command -v dbus-run-session >/dev/null; then
        LOOMDECK_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$binary"
    fi
    echo "dbus-run-session is missing: the keyring test will skip"
    unset DBUS_SESSION_BUS_ADDRESS
fi

source scripts/xvfb-session.sh
keyring_home=$(mktemp -d)
cleanup() {
    # Before stop_xvfb_session, which waits for every child.
    [ -n "${KEYRING_PID:-}" ] && kill "$KEYRING_PID" 2>/dev/null
    stop_xvfb_session
    rm -rf "$keyring_home"
}
trap cleanup EXIT

has_secret_service() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
if [ -n "${LOOMDECK_PRIVATE_BUS:-}" ] && command -v gnome-keyring-daemon >/dev/null; then
    # An empty login keyring unlocked with a throw-away password.
    printf 'loomdeck-test' | HOME=$keyring_home gnome-keyring-daemon --foreground --unlock --components=secrets \
        >/dev/null 2>&1 &
    KEYRING_PID=$!
    deadline=$((SECONDS + 20))
    until has_secret_service || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
    if has_secret_service; then
        export LOOMDECK_TEST_KEYRING=1
    else
        echo "the throw-away keyring did not start: the keyring test will skip"
    fi
else
    echo "gnome-keyring-daemon is missing: the keyring test will skip"
fi

start_xvfb_session || exit 1
(cd ui && TESSALOOM_BIN=$binary npx vitest run --config vitest.desktop.config.ts)
