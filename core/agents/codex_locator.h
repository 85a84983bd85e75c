#pragma once

// Finds the Codex agent's sessions in its store, `.codex` in the home
// folder: the threads table of its newest SQLite state database, and its
// history file of JSON lines. Everything is opened read-only per call and
// closed before the answer; nothing is cached.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CodexThreadSummary {
    std::string session_id;
    std::int64_t created_at = 0; // Seconds since the epoch, as the agent stores it.
    std::string cwd;
};

struct CodexSessionSummary {
    std::string session_id;
    std::int64_t ts = 0; // In whatever unit the history file holds.
};

inline constexpr std::uint64_t DEFAULT_CODEX_THREAD_LIMIT = 50;

// Threads created in `cwd` (any folder when empty, otherwise an exact match)
// at or after the whole second of `min_ts_ms`, oldest first, at most `limit`.
// No `.codex` or no "state_*.sqlite" in it gives an empty list.
Result<std::vector<CodexThreadSummary>> find_codex_threads_after(
    std::filesystem::path const& home, std::string_view cwd, std::int64_t min_ts_ms, std::uint64_t limit);

// The "session_id" of the last line of the history file (its last 64 KiB);
// a last line that is not JSON is an error, since the agent may be writing it.
Result<std::optional<std::string>> find_codex_latest_session(std::filesystem::path const& home);

// One summary per line of the history file's last 1 MiB that carries a
// string "session_id", in file order; only the last `limit` when given.
Result<std::vector<CodexSessionSummary>> find_codex_recent_sessions(
    std::filesystem::path const& home, std::optional<std::uint64_t> limit);

// The searches themselves, over the text of the history file's last window.
Result<std::optional<std::string>> last_codex_session_in_history(std::string_view history);
std::vector<CodexSessionSummary> codex_sessions_in_history(std::string_view history, std::optional<std::uint64_t> limit);
