#!/usr/bin/env bash
# Takes docs/screenshot.png, the README's picture of Loomdeck: the real
# desktop window on a private Xvfb display of 1280x800 with openbox, a
# temporary home folder holding a small sample project and its saved canvas
# (three terminals and a file window), and `tessaloom ctl` to run a command in
# each terminal. Re-run it whenever the look changes, and commit the picture.
#
#   scripts/take-screenshot.sh [path/to/tessaloom] [output.png]
#
# Needs Xvfb, openbox, xdotool, ImageMagick's import, b3sum and pngquant (or
# optipng), git, python3 and curl; port 8765 must be free (the sample server).
# KEEP_LOG=file keeps the core's output.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/tessaloom}")
output=$(realpath -m "${2:-docs/screenshot.png}")
width=1280 height=800

for tool in Xvfb openbox xdotool import b3sum git python3 curl; do
    command -v "$tool" >/dev/null || { echo "take-screenshot: $tool is missing" >&2; exit 1; }
done
if ! command -v pngquant >/dev/null && ! command -v optipng >/dev/null; then
    echo "take-screenshot: install pngquant or optipng to keep the picture small" >&2
    exit 1
fi
[ -x "$binary" ] || { echo "take-screenshot: no executable at $binary (make build)" >&2; exit 1; }

source scripts/xvfb-session.sh
source scripts/desktop-checks.sh

home=$(mktemp -d -t you.XXXXXX)
runtime=$(mktemp -d)
log=$(mktemp)
app_pid=
finish() {
    set +e
    [ -n "$app_pid" ] && { kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; }
    stop_xvfb_session
    if [ -n "${KEEP_LOG:-}" ]; then cp "$log" "$KEEP_LOG"; fi
    rm -rf "$home" "$runtime" "$log"
}
trap finish EXIT
fail() {
    echo "take-screenshot: $*" >&2
    tail -n 20 "$log" >&2
    exit 1
}

# --- The home folder: a plain bash with a short prompt, and the project.
cat >"$home/.bashrc" <<'EOF'
PS1='\[\e[1;32m\]you@laptop\[\e[0m\]:\[\e[1;34m\]\w\[\e[0m\]$ '
alias ls='ls --color=auto'
EOF
echo 'source ~/.bashrc' >"$home/.bash_profile"

project=$home/weather-app
mkdir -p "$project/weather" "$project/data"
cat >"$project/README.md" <<'EOF'
# weather-app

Turns raw station readings into a daily forecast.

    python3 -m unittest -v      # the tests
    python3 -m http.server      # browse data/ locally
EOF
cat >"$project/weather/__init__.py" <<'EOF'
EOF
cat >"$project/weather/forecast.py" <<'EOF'
"""Daily forecasts from raw station readings."""

from dataclasses import dataclass
from statistics import mean


@dataclass(frozen=True)
class Reading:
    hour: int
    celsius: float
    rain_mm: float


def to_fahrenheit(celsius: float) -> float:
    return celsius * 9 / 5 + 32


def daily_summary(readings: list[Reading]) -> dict:
    """The day's low, high, mean and total rain."""
    if not readings:
        raise ValueError("no readings for this day")
    temperatures = [r.celsius for r in readings]
    return {
        "low": min(temperatures),
        "high": max(temperatures),
        "mean": round(mean(temperatures), 1),
        "rain_mm": sum(r.rain_mm for r in readings),
    }


def will_it_rain(readings: list[Reading], threshold_mm: float = 1.0) -> bool:
    return daily_summary(readings)["rain_mm"] >= threshold_mm
EOF
cat >"$project/test_forecast.py" <<'EOF'
import unittest

from weather.forecast import Reading, daily_summary, to_fahrenheit, will_it_rain

DAY = [Reading(6, 11.0, 0.0), Reading(12, 19.5, 0.4), Reading(18, 15.5, 1.1)]


class ForecastTest(unittest.TestCase):
    def test_freezing_point(self):
        self.assertEqual(to_fahrenheit(0), 32)

    def test_boiling_point(self):
        self.assertEqual(to_fahrenheit(100), 212)

    def test_summary_of_a_day(self):
        self.assertEqual(daily_summary(DAY), {"low": 11.0, "high": 19.5, "mean": 15.3, "rain_mm": 1.5})

    def test_rain_above_threshold(self):
        self.assertTrue(will_it_rain(DAY))

    def test_dry_day(self):
        self.assertFalse(will_it_rain(DAY[:1]))

    def test_no_readings(self):
        with self.assertRaises(ValueError):
            daily_summary([])


if __name__ == "__main__":
    unittest.main()
EOF
printf '[{"city": "Lisbon", "station": 8535}, {"city": "Oslo", "station": 1492}]\n' >"$project/data/stations.json"

# A short history with fixed dates, so the log looks the same every time.
(
    cd "$project"
    export GIT_AUTHOR_NAME=You GIT_AUTHOR_EMAIL=you@example.com GIT_COMMITTER_NAME=You GIT_COMMITTER_EMAIL=you@example.com
    export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
    git init -q -b main
    day=0
    commit() {
        day=$((day + 1))
        GIT_AUTHOR_DATE="2026-11-0${day}T10:00:00Z" GIT_COMMITTER_DATE="2026-11-0${day}T10:00:00Z" git commit -q -m "$1"
    }
    git add README.md && commit "Start the weather app"
    git add weather/__init__.py data && commit "Add the station list"
    git add weather/forecast.py && commit "Summarise a day of readings"
    git add test_forecast.py && commit "Test the daily summary"
    echo "    python3 -m weather          # today's forecast" >>README.md
)

# --- The saved canvas of the project, as the page would have saved it: the
# terminals left, the file window top right. Its file is named by the BLAKE3
# digest of the project's path.
state_folder=$home/.tessaloom/state
mkdir -p "$state_folder"
digest=$(printf '%s' "$project" | b3sum --no-names)
cat >"$state_folder/$digest.json" <<EOF
{"version":1,"projectPath":"$project","lastUsed":$(date +%s000),
 "transform":{"x":296,"y":62,"scale":0.8},"activeId":null,
 "windows":[
  {"type":"terminal","name":"tests","x":0,"y":0,"width":600,"height":430,"z":11},
  {"type":"file","name":"forecast.py","path":"$project/weather/forecast.py","x":620,"y":0,"width":580,"height":500,"z":12},
  {"type":"terminal","name":"server","x":0,"y":450,"width":600,"height":420,"z":13},
  {"type":"terminal","name":"git","x":620,"y":520,"width":580,"height":350,"z":14}],
 "activeIndex":0}
EOF

# --- The window, with no keyboard for the Fn key to watch (the voice shortcut
# becomes a key combination below) and the private display and bus.
mkdir -p "$home/.no-input-devices"
chmod 700 "$runtime"
XVFB_SCREEN=${width}x${height}x24 start_xvfb_session || exit 1
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
    HOME="$home" SHELL=/bin/bash XDG_RUNTIME_DIR="$runtime" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
    TESSALOOM_INPUT_DEVICES="$home/.no-input-devices" NO_AT_BRIDGE=1 \
    "$binary" >"$log" 2>&1 &
app_pid=$!
ctl() { XDG_RUNTIME_DIR="$runtime" "$binary" ctl "$@"; }

wait_for 60 grep -q '^\[FRONTEND\] App mounted$' "$log" || fail "the page did not start"
window=$(xdotool search --name '^Loomdeck$' | head -n 1)
[ -n "$window" ] || fail "no Loomdeck window"
xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" "$width" "$height"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"

# The project picker's path field has the focus: open the project by its path.
xdotool type --delay 20 "$project"
xdotool key Return
terminals() { ctl list 2>/dev/null | tail -n +2 | grep -c . || true; }
wait_for 60 test "$(terminals)" -eq 3 || fail "the saved canvas was not restored"

# Each shell shows its prompt before its command is typed.
for name in tests server git; do
    wait_for 30 ctl wait "$name" --for 'weather-app$' --timeout 1 >/dev/null || fail "no prompt in $name"
done
ctl run tests 'python3 -m unittest -v 2>&1 | tail -n 12'
ctl run server 'python3 -m http.server 8765 --bind 127.0.0.1 --directory data'
ctl wait server --for 'Serving HTTP' --timeout 30 >/dev/null || fail "the server did not start"
ctl run git 'git log --oneline --graph --decorate && git status --short'
ctl wait tests --for 'OK' --timeout 30 >/dev/null || fail "the tests did not finish"
ctl wait git --for 'README.md' --timeout 30 >/dev/null || fail "git did not answer"
ctl run tests 'curl -s 127.0.0.1:8765/stations.json'
ctl wait server --for 'GET /stations.json' --timeout 30 >/dev/null || fail "the server saw no request"

# A global shortcut instead of the Fn key, which has no keyboard to watch
# here: the second button from the right asks for it.
# The prompt opens inside the page, where xdotool cannot see it, as a light
# dialog in the middle of the dark window.
prompt_open() {
    import -window root -crop 400x120+$((width / 2 - 200))+$((height / 2 - 70)) "$runtime/middle.png" &&
        [ "$(convert "$runtime/middle.png" -colorspace Gray -format '%[fx:mean > 0.4]' info:)" = 1 ]
}
xdotool mousemove --window "$window" $((width - 74)) 27 click 1
wait_for 10 prompt_open || fail "the shortcut prompt did not open: has the top bar changed?"
xdotool key --delay 40 ctrl+a
xdotool type --delay 20 'Ctrl+Alt+Space'
xdotool key Return
wait_for 10 eval '! prompt_open' || fail "the shortcut prompt did not close"
xdotool mousemove 700 790
ctl focus tests

# The emulators draw at their next animation frame; give them a few.
sleep 2
raw=$runtime/screen.png
import -window root "$raw"
mkdir -p "$(dirname "$output")"
if command -v pngquant >/dev/null; then
    pngquant --force --quality 70-95 --speed 1 --strip --output "$output" "$raw"
else
    cp "$raw" "$output"
    optipng -quiet -o5 -strip all "$output"
fi
echo "take-screenshot: wrote $output ($(stat -c %s "$output") bytes)"
