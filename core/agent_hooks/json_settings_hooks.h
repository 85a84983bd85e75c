#pragma once

// Loomdeck's hooks in a settings.json of Claude Code or Gemini CLI. Both keep
// "hooks": {EVENT: [{"matcher"?, "hooks": [{"type": "command", "command"}]}]}
// and run the command with the event's JSON on its standard input. Ours are
// the entries whose command is `tessaloom ctl hook AGENT`; everything else in
// the file keeps its value and its order.

#include "agent_hooks/hook_agent.h"
#include "base/result.h"

#include <string>
#include <string_view>
#include <vector>

// The events Loomdeck listens to: Claude's SessionStart, Notification and
// Stop; Gemini's SessionStart, Notification and AfterAgent.
std::vector<std::string_view> json_hook_events(HookAgent agent);

// The file's new text with our hooks added (`install`) or taken out. `text`
// is the file's content, empty when there is none. A file whose value stays
// the same comes back byte for byte. A file that is not JSON, that holds
// comments (which rewriting would lose) or whose "hooks" has another shape
// is an error, and nothing is to be written.
Result<std::string> edit_json_hooks(std::string const& text, HookAgent agent, std::string const& program, bool install);
