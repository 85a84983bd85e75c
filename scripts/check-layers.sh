#!/usr/bin/env bash
# Fails when an include in core/ runs against the layers: base knows nothing;
# the bridge, each domain and the program's options (app) know only base (and
# themselves; the agents' hook settings and Loomdeck's own settings also write
# through workspace's durable file);
# commands know the bridge and the domains; main, desktop, the
# command line (ctl) and the test support know all, and nothing below them
# includes them.
set -euo pipefail
cd "$(dirname "$0")/../core"
declare -A allowed=(
    [base]="base"
    [bridge]="base bridge"
    [sessions]="base sessions"
    [workspace]="base workspace"
    [agents]="base agents"
    [agent_hooks]="base workspace agent_hooks"
    [keys]="base keys"
    [voice]="base voice"
    [settings]="base workspace settings"
    [app]="base app"
    [commands]="base bridge sessions workspace agents agent_hooks keys voice settings commands"
)
status=0
while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")
    from=${file%%/*}
    to=${target%%/*}
    [ "$to" = "$target" ] && continue # not one of ours (a generated file)
    [ -n "${allowed[$from]+set}" ] || continue # main, desktop, ctl, testing: anything
    # Tests may use the shared test support.
    [[ $file == *.test.cc && $to == testing ]] && continue
    if [[ " ${allowed[$from]} " != *" $to "* ]]; then
        echo "core/$file includes $target: $from must not know $to"
        status=1
    fi
done < <(grep -rn --include='*.h' --include='*.cc' '^#include "' . | sed 's|^\./||; s|:[0-9]*:|:|')
[ $status -eq 0 ] && echo "layers: no include runs upward"
exit $status
