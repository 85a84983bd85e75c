#!/usr/bin/env bash
# Window tests: the desktop window itself, driven by Debian's WebKitWebDriver
# (package webkit2gtk-driver), under a private Xvfb display with openbox.
# The driver starts `tessaloom --automation`, the only way the executable
# lets itself be driven. The same steps run in Chromium among the browser
# tests (ui/e2e/window/realWindow.test.ts).
#
#   scripts/window-tests.sh path/to/tessaloom
set -uo pipefail
binary=$(realpath "${1:?usage: window-tests.sh path/to/tessaloom}")
cd "$(dirname "$0")/.."
if ! command -v WebKitWebDriver >/dev/null; then
    echo "WebKitWebDriver is missing (scripts/install-deps.sh installs webkit2gtk-driver)"
    exit 1
fi
# A private session bus: the window's GIO and WebKit never reach the user's.
if [ -z "${LOOMDECK_PRIVATE_BUS:-}" ] && command -v dbus-run-session >/dev/null; then
    LOOMDECK_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$binary"
fi
source scripts/xvfb-session.sh
trap stop_xvfb_session EXIT
start_xvfb_session || exit 1
(cd ui && TESSALOOM_BIN=$binary npx vitest run --config vitest.window.config.ts)
