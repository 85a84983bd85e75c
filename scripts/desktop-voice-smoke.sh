#!/usr/bin/env bash
# Desktop voice test: under Xvfb with openbox, the desktop core grabs the
# page's global voice shortcut on the X display; xdotool presses it and each
# press and release toggles voice once. The Fn key part needs /dev/uinput and
# skips with a message where it is missing.
#
#   scripts/desktop-voice-smoke.sh path/to/tessaloom
set -uo pipefail
binary=$(realpath "${1:?usage: desktop-voice-smoke.sh path/to/tessaloom}")
cd "$(dirname "$0")/.."
source scripts/xvfb-session.sh

start_xvfb_session || exit 1
trap stop_xvfb_session EXIT
(cd ui && TESSALOOM_BIN=$binary npx vitest run --config vitest.desktop.config.ts)
