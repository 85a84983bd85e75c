#pragma once

// Finds the session id of the Claude agent's conversation for a project in
// the agent's history, `.claude/history.jsonl` in the home folder (JSON
// lines, newest last). Only the last 1 MiB is ever read; the file is never
// written. Each call opens and closes its own handle and caches nothing.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The "sessionId" of the newest line for `project_path`, or null when that
// line has none or there is no such line. Trailing slashes never matter.
Result<std::optional<std::string>> find_claude_latest_session(
    std::filesystem::path const& home, std::string_view project_path);

// The same, among the lines stamped at or after `min_ts_ms`. A stamp above
// 1,000,000,000,000 is in milliseconds already, any other in seconds.
Result<std::optional<std::string>> find_claude_latest_session_after(
    std::filesystem::path const& home, std::string_view project_path, std::int64_t min_ts_ms);

// The search itself, over the text of the history's last window.
std::optional<std::string> find_claude_session_in_history(
    std::string_view history, std::string_view project_path, std::optional<std::int64_t> min_ts_ms);
