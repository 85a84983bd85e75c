#!/usr/bin/env bash
# Fails when the user's guide leaves out a command-line option that
# `tessaloom --help` prints, a verb of `tessaloom ctl`, or an option that
# `tessaloom ctl --help` prints. The lists come from the executable's own
# help, which its option and verb tables make, so an option or verb cannot be
# added without the guide telling of it. Options hidden from --help are for
# tests and stay out of the guide.
#
#   scripts/check-guide.sh path/to/tessaloom [path/to/guide.md]
set -euo pipefail
binary=${1:?usage: check-guide.sh path/to/tessaloom [path/to/guide.md]}
guide=${2:-$(dirname "$0")/../docs/guide.md}
[ -r "$guide" ] || { echo "check-guide: cannot read $guide"; exit 1; }

help=$("$binary" --help)
ctl_help=$("$binary" ctl --help)

# The options: the words that start an indented line of --help, and every
# option that the help of `tessaloom ctl` names.
options=$( { grep -oE '^ +--[a-z][a-z0-9-]*' <<<"$help" | tr -d ' '
             grep -oE -- '--[a-z][a-z0-9-]*' <<<"$ctl_help"; } | sort -u)
# The verbs: the first word of each line indented by two spaces in the
# "verbs:" part of the ctl help (the examples below them are indented more).
verbs=$(sed -n '/^verbs:$/,/^$/p' <<<"$ctl_help" | grep -oE '^  [a-z][a-z-]*' | tr -d ' ' | sort -u)
if [ -z "$options" ] || [ -z "$verbs" ]; then
    echo "check-guide: found no options or no ctl verbs in the help texts; has their layout changed?"
    exit 1
fi

missing=0
for option in $options; do
    if ! grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|$)" "$guide"; then
        echo "check-guide: $guide does not mention $option"
        missing=$((missing + 1))
    fi
done
for verb in $verbs; do
    if ! grep -qE "tessaloom ctl $verb([^a-z0-9-]|$)" "$guide"; then
        echo "check-guide: $guide shows no 'tessaloom ctl $verb'"
        missing=$((missing + 1))
    fi
done
if [ "$missing" -gt 0 ]; then
    echo "check-guide: add what is missing to the guide (its command-line section)"
    exit 1
fi
echo "check-guide: the guide covers $(wc -w <<<"$options") options and $(wc -w <<<"$verbs") ctl verbs"
