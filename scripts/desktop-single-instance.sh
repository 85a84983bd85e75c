#!/usr/bin/env bash
# One instance: under Xvfb with openbox and a private session bus, a second
# launch of `tessaloom` ends at once without a window or a core of its own
# and brings the running window, minimised beforehand, back to the front.
# The window's class is the application id of the desktop entry.
# A served instance (--serve) starts beside the window all the same.
#
#   scripts/desktop-single-instance.sh path/to/tessaloom
set -uo pipefail
binary=$(realpath "${1:?usage: desktop-single-instance.sh path/to/tessaloom}")
cd "$(dirname "$0")/.."
source scripts/xvfb-session.sh
source scripts/desktop-checks.sh

start_desktop_app "$binary"
wait_for 60 grep -q '^\[FRONTEND\] App mounted$' "$log"
window=$(xdotool search --name '^Loomdeck$' | head -n 1)
check "the first launch opens its window" "$([ -n "$window" ] && echo yes)" "yes"

# Docks match the window to the installed desktop entry by its class.
check "the window's class names the desktop entry" \
    "$(xprop -id "$window" WM_CLASS | grep -o '"dev.loomdeck.Loomdeck"' | head -n 1)" '"dev.loomdeck.Loomdeck"'

is_hidden() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
is_in_front() { ! is_hidden && [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; }
xdotool windowminimize "$window"
wait_for 10 is_hidden
check "the window is minimised before the second launch" "$(is_hidden && echo hidden)" "hidden"

# The second launch shares the first one's home, display and bus, as a
# second click on the launcher would.
second=$(HOME=$home SHELL=/bin/bash timeout 30 "$binary" 2>&1; echo "exit=$?")
check "the second launch ends by itself with success" "$(tail -n 1 <<<"$second")" "exit=0"
check "the second launch says why" "$(grep -c 'Loomdeck is running already' <<<"$second")" 1
wait_for 10 is_in_front
check "the first window is back in front" "$(is_in_front && echo front)" "front"
check "there is still one window" "$(xdotool search --name '^Loomdeck$' | wc -l)" 1
check "the first instance still runs" "$(kill -0 "$app_pid" 2>/dev/null && echo running)" "running"
check "the first instance served the request without a new page" "$(grep -c '^\[FRONTEND\] App mounted$' "$log")" 1

served_log=$(mktemp)
HOME=$home "$binary" --serve --port 0 >"$served_log" 2>&1 &
served_pid=$!
wait_for 20 grep -q '^serving http' "$served_log"
check "a served instance starts beside the window" "$(grep -c '^serving http' "$served_log")" 1
kill "$served_pid" 2>/dev/null
wait "$served_pid" 2>/dev/null
rm -f "$served_log"

echo "desktop single-instance test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
