#!/usr/bin/env bash
# Desktop terminal smoke test: under Xvfb, a double-click on the canvas of the
# real window opens a terminal, typed keys reach its shell, and its output is
# written into the emulator. Leaves a screenshot in test-output/.
#
#   scripts/desktop-terminal-smoke.sh path/to/tessaloom
#
# KEEP_LOG=file keeps a copy of the core's output for a look afterwards.
set -uo pipefail
binary=$(realpath "${1:?usage: desktop-terminal-smoke.sh path/to/tessaloom}")
cd "$(dirname "$0")/.."
source scripts/xvfb-session.sh
source scripts/desktop-checks.sh
output_dir=$PWD/test-output
mkdir -p "$output_dir"

# The checks follow each chunk of output by the core's and the page's lines
# for it, which only the debug level writes.
export TESSALOOM_LOG=debug
start_desktop_app "$binary"

wait_for 60 grep -q '^\[FRONTEND\] App mounted$' "$log"
window=$(xdotool search --name '^Loomdeck$' | head -n 1)
check "the window is there" "$([ -n "$window" ] && echo yes)" "yes"
[ -n "$window" ] || { echo "desktop terminal smoke: $passed passed, $failed failed"; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"

# The project picker comes first. Its path field has the focus; two tabs
# reach "Use Home Folder", and the home folder starts with one terminal.
xdotool key --delay 120 Tab Tab Return
wait_for 30 grep -q '^\[FRONTEND\] registered .* cols=' "$log"
check "opening the home folder starts a terminal whose emulator registers" \
    "$(grep -c '^\[FRONTEND\] registered .* cols=' "$log")" 1

# An empty spot of the canvas, right of and below the first terminal (which
# the initial view puts beside the sidebar).
xdotool mousemove --window "$window" 1200 650 click --repeat 2 --delay 80 1
wait_for 30 test "$(grep -c '^\[FRONTEND\] registered .* cols=' "$log")" -eq 2
check "a double-click opens a terminal whose emulator registers" \
    "$(grep -c '^\[FRONTEND\] registered .* cols=' "$log")" 2
session=$(sed -n 's/^\[FRONTEND\] registered \([0-9a-f-]*\) cols=.*/\1/p' "$log" | tail -n 1)
wait_for 30 grep -q "^\[FRONTEND\] IPC_RECV ${session:0:5} len=" "$log"
check "the shell's prompt reaches the page" "$(grep -q "IPC_RECV ${session:0:5} len=" "$log" && echo yes)" "yes"

# The window focuses the new emulator by itself; the keys go to it.
writes_before=$(grep -c '^\[FRONTEND\] xterm write len=' "$log")
xdotool type --delay 30 'echo typed-into-loomdeck > ~/proof; seq 1 5'
xdotool key Return
wait_for 30 test -s "$home/proof"
check "typed keys reach the shell" "$(cat "$home/proof" 2>/dev/null)" "typed-into-loomdeck"
wait_for 30 test "$(grep -c '^\[FRONTEND\] xterm write len=' "$log")" -gt "$writes_before"
check "the shell's answer is written into the emulator" \
    "$([ "$(grep -c '^\[FRONTEND\] xterm write len=' "$log")" -gt "$writes_before" ] && echo yes)" "yes"
import -window root "$output_dir/desktop-terminal.png" 2>/dev/null

echo "desktop terminal smoke: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
