#!/usr/bin/env bash
# What other programs of the machine can reach of a running Loomdeck.
# Under Xvfb, the desktop window started with WEBKIT_INSPECTOR_HTTP_SERVER
# and WEBKIT_INSPECTOR_SERVER set serves no inspector on either port, and
# its web processes do not inherit the variables. The window's process, its
# web processes and a served core keep TESSALOOM_TOKEN and GEMINI_API_KEY out
# of /proc/<pid>/environ (where a shell would find them as its parent's),
# and (as root, through setpriv) a served core of another user cannot be
# read by that user's other processes.
#
#   scripts/desktop-security-probe.sh path/to/tessaloom
set -uo pipefail
binary=$(realpath "${1:?usage: desktop-security-probe.sh path/to/tessaloom}")
cd "$(dirname "$0")/.."
source scripts/xvfb-session.sh
source scripts/desktop-checks.sh

TOKEN_VALUE=probe-token-$RANDOM$RANDOM
KEY_VALUE=probe-key-$RANDOM$RANDOM
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        [ -z "$(ss -ltnH "( sport = :$port )")" ] && echo "$port" && return
    done
}
is_listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# Whether the environment /proc shows for `pid` holds `text`.
environ_has() { tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qF "$2" && echo yes || echo no; }
descendants() { # every process below $1
    local child
    for child in $(pgrep -P "$1"); do
        echo "$child"
        descendants "$child"
    done
}

http_port=$(free_port)
remote_port=$(free_port)
export WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$http_port WEBKIT_INSPECTOR_SERVER=127.0.0.1:$remote_port
export TESSALOOM_TOKEN=$TOKEN_VALUE GEMINI_API_KEY=$KEY_VALUE
start_desktop_app "$binary"
unset WEBKIT_INSPECTOR_HTTP_SERVER WEBKIT_INSPECTOR_SERVER TESSALOOM_TOKEN GEMINI_API_KEY
wait_for 60 grep -q '^\[FRONTEND\] App mounted$' "$log"
check "the page mounts" "$(grep -c '^\[FRONTEND\] App mounted$' "$log")" 1

check "no inspector is served over HTTP" "$(is_listening "$http_port" && echo listening || echo closed)" closed
check "no remote inspector listens" "$(is_listening "$remote_port" && echo listening || echo closed)" closed
check "the window's process keeps no token in /proc" "$(environ_has "$app_pid" "$TOKEN_VALUE")" no
check "the window's process keeps no voice key in /proc" "$(environ_has "$app_pid" "$KEY_VALUE")" no
web_processes=$(descendants "$app_pid")
check "the window runs web processes" "$([ -n "$web_processes" ] && echo yes)" yes
leaks=no
for pid in $web_processes; do
    for text in WEBKIT_INSPECTOR "$TOKEN_VALUE" "$KEY_VALUE"; do
        [ "$(environ_has "$pid" "$text")" = yes ] && leaks="$pid has $text"
    done
done
check "no web process inherits the inspector variables or the secrets" "$leaks" no
stop_desktop_app
trap - EXIT

# A served core, as the user "nobody" when we are root: that user's other
# processes cannot read its environment or memory.
probe=$(mktemp -d)
chmod 755 "$probe"
mkdir -p "$probe/home" "$probe/runtime"
run_as=()
if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$probe/home" "$probe/runtime"
    run_as=(setpriv --reuid 65534 --regid 65534 --clear-groups)
fi
chmod 700 "$probe/runtime"
served_log=$probe/served.log
env HOME="$probe/home" XDG_RUNTIME_DIR="$probe/runtime" SHELL=/bin/bash TESSALOOM_TOKEN="$TOKEN_VALUE" \
    GEMINI_API_KEY="$KEY_VALUE" "${run_as[@]}" "$binary" --serve --port 0 >"$served_log" 2>&1 &
served_pid=$!
wait_for 20 grep -q '^serving http' "$served_log"
core_pid=$served_pid # setpriv and env exec the program: one process.
check "a served core keeps no token in /proc" "$(environ_has "$core_pid" "$TOKEN_VALUE")" no
check "a served core keeps no voice key in /proc" "$(environ_has "$core_pid" "$KEY_VALUE")" no
if [ ${#run_as[@]} -gt 0 ]; then
    same_user=$("${run_as[@]}" cat "/proc/$core_pid/environ" >/dev/null 2>&1 && echo readable || echo refused)
    check "another process of the same user cannot read the core's environment" "$same_user" refused
    same_user=$("${run_as[@]}" sh -c 'exec 3<"$1"' _ "/proc/$core_pid/mem" 2>/dev/null && echo readable || echo refused)
    check "nor its memory" "$same_user" refused
else
    echo "skipped: reading the core as another process of its user needs root (setpriv)"
fi
kill "$served_pid" 2>/dev/null
wait "$served_pid" 2>/dev/null
rm -rf "$probe"

echo "desktop security probe: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
