# Sourced by the fake agents: reads the terminal key by key, as the real
# agents do, echoing what is typed. Each submitted line goes to `on_line
# LINE`, a lone Escape to `on_escape`. With PASTE_WINDOW_US set, an Enter that
# arrives within that many microseconds of the key before it counts, as Codex
# and Gemini count it, as part of a paste: it puts a new line into the input
# rather than submitting it.

read_keys() {
    local saved line="" key next now last=0
    saved=$(stty -g)
    trap 'stty "$saved"' EXIT
    stty -icanon -echo -icrnl min 1 time 0
    while IFS= read -r -s -N 1 key; do
        now=${EPOCHREALTIME/./}
        case "$key" in
        $'\r' | $'\n')
            printf '\n'
            if [ -n "${PASTE_WINDOW_US:-}" ] && ((now - last < PASTE_WINDOW_US)); then
                line+=$'\n'
            else
                on_line "$line"
                line=""
            fi
            ;;
        $'\x7f')
            if [ -n "$line" ]; then
                line=${line%?}
                printf '\b \b'
            fi
            ;;
        $'\e')
            # A cursor key's sequence follows at once; a lone Escape does not.
            if IFS= read -r -s -N 1 -t 0.02 next; then
                while IFS= read -r -s -N 1 -t 0.005 next; do :; done
            else
                on_escape
            fi
            ;;
        *)
            line+=$key
            printf '%s' "$key"
            ;;
        esac
        last=$now
    done
}
