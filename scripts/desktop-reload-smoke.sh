#!/usr/bin/env bash
# Desktop test of a dead web process: under Xvfb, the window's web process is
# killed while a terminal runs; the window loads its page again, and the same
# shell comes back into its window with its output. Then closing the window
# saves the terminal's screen as history. Leaves a screenshot in test-output/.
#
#   scripts/desktop-reload-smoke.sh path/to/tessaloom
set -uo pipefail
binary=$(realpath "${1:?usage: desktop-reload-smoke.sh path/to/tessaloom}")
cd "$(dirname "$0")/.."
source scripts/xvfb-session.sh
source scripts/desktop-checks.sh
output_dir=$PWD/test-output
mkdir -p "$output_dir"

# The checks follow each chunk of output by the core's and the page's lines
# for it, which only the debug level writes.
export TESSALOOM_LOG=debug
start_desktop_app "$binary"
finish() { echo "desktop reload smoke: $passed passed, $failed failed"; [ "$failed" -eq 0 ]; exit; }

wait_for 60 grep -q '^\[FRONTEND\] App mounted$' "$log"
window=$(xdotool search --name '^Loomdeck$' | head -n 1)
check "the window is there" "$([ -n "$window" ] && echo yes)" "yes"
[ -n "$window" ] || finish
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"

# "Use Home Folder" in the project picker starts the first terminal.
xdotool key --delay 120 Tab Tab Return
wait_for 30 grep -q '^\[FRONTEND\] registered .* cols=' "$log"
session=$(sed -n 's/^\[FRONTEND\] registered \([0-9a-f-]*\) cols=.*/\1/p' "$log" | head -n 1)
check "a terminal registers" "$([ -n "$session" ] && echo yes)" "yes"
[ -n "$session" ] || finish
wait_for 30 grep -q "^\[FRONTEND\] IPC_RECV ${session:0:5} len=" "$log"
xdotool type --delay 30 'echo $$ > ~/shell-before'
xdotool key Return
wait_for 30 test -s "$home/shell-before"

web_process=$(pgrep -P "$app_pid" -f WebKitWebProcess | head -n 1)
check "the web process is found" "$([ -n "$web_process" ] && echo yes)" "yes"
[ -n "$web_process" ] || finish
kill -KILL "$web_process"
wait_for 30 grep -q '^web process crashed; reloading the page$' "$log"
check "the window reloads its page" "$(grep -c '^web process crashed; reloading the page$' "$log")" 1
wait_for 60 test "$(grep -c '^\[FRONTEND\] App mounted$' "$log")" -ge 2
wait_for 30 test "$(grep -c "^\[FRONTEND\] registered $session cols=" "$log")" -ge 2
check "the same terminal registers again in the new page" \
    "$(grep -c "^\[FRONTEND\] registered $session cols=" "$log")" 2

# Keys reach the same shell as before.
xdotool mousemove --window "$window" 700 300
xdotool type --delay 30 'echo $$ > ~/shell-after'
xdotool key Return
wait_for 30 test -s "$home/shell-after"
check "the shell is the same one" "$(cat "$home/shell-after" 2>/dev/null)" "$(cat "$home/shell-before")"
import -window root "$output_dir/desktop-reload.png" 2>/dev/null

# Closing the window lets the page save
# the terminal's screen first, for the next start.
xdotool type --delay 30 'echo kept-$((6*7)); echo > ~/typed'
xdotool key Return
wait_for 30 test -e "$home/typed"
# The window's own close button (the red one at the top left), as a user
# clicks it: no window-manager shortcut that a busy machine may not deliver.
xdotool mousemove --window "$window" 22 23 click 1
# Ended: gone, or a zombie this script has not waited for yet.
app_ended() { ! kill -0 "$app_pid" 2>/dev/null || ps -o stat= -p "$app_pid" | grep -q Z; }
wait_for 30 app_ended
check "the window's close ends the program" "$(app_ended && echo ended)" "ended"
check "the terminal's screen is saved as history" \
    "$(grep -l 'kept-42' "$home"/.tessaloom/state/*.history 2>/dev/null | wc -l)" 1
finish
