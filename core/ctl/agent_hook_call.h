#pragma once

// `tessaloom ctl hook AGENT`: what the hooks installed in an agent's settings
// run. It reads the agent's event (JSON on standard input, or Codex's last
// argument), and tells the page which agent session runs in the terminal
// named by $LOOMDECK_TERMINAL and whether it waits for the user or finished
// its turn. The agent waits for its hooks, so this is quick and quiet: no
// output, exit status 0 whatever happens, and nothing at all outside a
// Loomdeck terminal.

#include "agent_hooks/hook_agent.h"
#include "base/json.h"

#include <optional>
#include <span>
#include <string>

// The page's request args for one event: {"agent", "terminal", "event"
// ("session", "waiting" or "done"), "sessionId"?, "message"?}; nothing for an
// event the page has no use for.
std::optional<Json> agent_hook_request(HookAgent agent, std::string const& terminal, Json const& event);

// `words` are those after "hook": the agent, and the event's JSON when the
// agent passes it as an argument. Always gives 0.
int run_agent_hook(std::span<std::string const> words);
