#pragma once

// The agents whose own settings can carry Loomdeck's hooks, where each keeps
// those settings, and the command line their hooks run. The hooks call
// `tessaloom ctl hook AGENT`, which tells the page what the agent said.

#include "base/result.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

enum class HookAgent { Claude, Codex, Gemini };

inline constexpr std::array ALL_HOOK_AGENTS { HookAgent::Claude, HookAgent::Codex, HookAgent::Gemini };

// "claude", "codex", "gemini": the word on the command line and in the hook.
std::string_view hook_agent_word(HookAgent agent);
// "Claude Code", "Codex", "Gemini CLI": what people call it.
std::string_view hook_agent_title(HookAgent agent);
std::optional<HookAgent> hook_agent_named(std::string_view word);

// The settings file the agent reads its hooks from: Claude's settings.json
// (in $CLAUDE_CONFIG_DIR, else ~/.claude), Codex's config.toml (in
// $CODEX_HOME, else ~/.codex), Gemini's settings.json (in ~/.gemini).
Result<std::filesystem::path> hook_settings_file(HookAgent agent);

// The hook's command for a shell: the program quoted where it needs it,
// then "ctl hook AGENT".
std::string hook_shell_command(std::string const& program, HookAgent agent);

// Whether `command` is a hook command of ours for `agent`, whichever
// tessaloom it names: a reinstall from another place replaces it.
bool is_loomdeck_hook_command(std::string_view command, HookAgent agent);

// Whether a program path names tessaloom.
bool names_tessaloom(std::string_view program);

// This process's own executable, which the hooks will run.
Result<std::string> own_executable();
