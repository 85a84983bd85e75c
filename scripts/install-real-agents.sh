#!/usr/bin/env bash
# Installs the agent CLIs that the real-agent browser tests run (claude,
# codex, gemini), exactly as locked in ui/e2e/real-agents, into the build
# folder: BUILD/real-agents. Runs again only when the lock changed, so a
# second test run downloads nothing. Test-only: nothing of them ships.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=ui/e2e/real-agents
dest="${1:-${BUILD:-build}}/real-agents"
mkdir -p "$dest"
if [ -x "$dest/node_modules/.bin/claude" ] && cmp -s "$source_dir/package-lock.json" "$dest/package-lock.json"; then
    exit 0
fi
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$dest/"
# Install scripts stay off: the native modules they would compile (a
# keyring, a pty) have prebuilt or plain fallbacks the CLIs use instead, and
# compiling them would fetch Node's headers. Claude's own script only puts
# its native binary in place of a stub, which is run here by hand.
(cd "$dest" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
(cd "$dest" && node node_modules/@anthropic-ai/claude-code/install.cjs)
