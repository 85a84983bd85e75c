#!/usr/bin/env bash
# Desktop smoke test: under Xvfb with a window manager that honours size
# hints, `tessaloom` opens one window titled "Loomdeck" whose page area is
# 1400 x 900, that cannot be made smaller than 1100 x 700, and whose page
# mounts. Leaves a screenshot in test-output/.
#
#   scripts/desktop-smoke-test.sh path/to/tessaloom
set -uo pipefail
binary=$(realpath "${1:?usage: desktop-smoke-test.sh path/to/tessaloom}")
cd "$(dirname "$0")/.."
source scripts/xvfb-session.sh
output_dir=$PWD/test-output
mkdir -p "$output_dir"

passed=0 failed=0
check() { # check "what" actual expected
    if [ "$2" = "$3" ]; then
        passed=$((passed + 1)); echo "ok: $1"
    else
        failed=$((failed + 1)); echo "FAILED: $1: got '$2', expected '$3'"
    fi
}

# Without a display the program says so, suggests --serve and fails.
no_display=$(env -u DISPLAY -u WAYLAND_DISPLAY "$binary" 2>&1 >/dev/null; echo "exit=$?")
check "no display names the failure" "$(grep -c 'cannot open a display' <<<"$no_display")" 1
check "no display suggests --serve" "$(grep -c 'tessaloom --serve' <<<"$no_display")" 1
check "no display exits non-zero" "$(tail -n 1 <<<"$no_display")" "exit=1"

start_xvfb_session || exit 1
home=$(mktemp -d)
log=$(mktemp)
HOME=$home SHELL=/bin/bash "$binary" >"$log" 2>&1 &
app_pid=$!
cleanup() {
    kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null
    stop_xvfb_session
    rm -rf "$home" "$log"
}
trap cleanup EXIT

wait_for() { # wait_for seconds command...
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

wait_for 60 grep -q '^\[FRONTEND\] App mounted$' "$log"
check "the page reports App mounted" "$(grep -c '^\[FRONTEND\] App mounted$' "$log")" 1
window=$(xdotool search --name '^Loomdeck$' | head -n 1)
check "one window titled Loomdeck" "$(xdotool search --name '^Loomdeck$' | wc -l)" 1

# GTK draws its own resize border around the page; the size hints give its
# thickness as the difference between the minimum and the base size.
frame_size() {
    local hints base minimum
    hints=$(xprop -id "$window" WM_NORMAL_HINTS)
    minimum=$(sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p' <<<"$hints")
    base=$(sed -n 's/.*base size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p' <<<"$hints")
    read -r min_w min_h <<<"$minimum"
    read -r base_w base_h <<<"$base"
    echo "$((min_w - base_w)) $((min_h - base_h))"
}
inner_size() {
    local width height
    width=$(xwininfo -id "$window" | sed -n 's/^  Width: //p')
    height=$(xwininfo -id "$window" | sed -n 's/^  Height: //p')
    read -r frame_w frame_h <<<"$(frame_size)"
    echo "$((width - frame_w))x$((height - frame_h))"
}
check "the minimum page size hint" "$(xprop -id "$window" WM_NORMAL_HINTS | sed -n 's/.*base size: \([0-9]*\) by \([0-9]*\).*/\1x\2/p')" "1100x700"
check "the page area opens at 1400 x 900" "$(inner_size)" "1400x900"
import -window root "$output_dir/desktop-window.png" 2>/dev/null

xdotool windowsize "$window" 600 400
wait_for 5 test "$(inner_size)" = "1100x700"
check "the window cannot be made smaller than 1100 x 700" "$(inner_size)" "1100x700"

echo "desktop smoke test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
