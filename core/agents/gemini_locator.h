#pragma once

// Finds the session id of the Gemini agent's chat for a project. The agent
// keeps one folder per project under `.gemini/tmp` in the home folder, marked
// by a ".project_root" file holding the project's path. Older versions name
// the folder by a hash of the path; current ones by a short name that
// `.gemini/projects.json` maps the path to. Its chats are files in "chats":
// older versions write each as one JSON document (`*.json`), current ones as
// JSON lines (`session-<time>-<short id>.jsonl`) whose first line carries the
// sessionId. The newest chat file by modification time holds the answer.
// Nothing is written and nothing is cached between calls.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The first bytes of a JSON-lines chat that are read: its first line is a
// small header, and the conversation after it may be large.
inline constexpr std::uint64_t GEMINI_CHAT_HEAD_BYTES = 64 * 1024;

// The "sessionId" of the project's most recently modified chat file, or null
// when there is no such project folder, no chat file, or no string id in it.
// The newest file is chosen before it is read: if it is not JSON, that is an
// error, not a reason to fall back to an older file.
Result<std::optional<std::string>> find_gemini_latest_session(
    std::filesystem::path const& home, std::string_view project_path);

// The same among chat files modified at or after `min_ts_ms` (compared in
// whole milliseconds).
Result<std::optional<std::string>> find_gemini_latest_session_after(
    std::filesystem::path const& home, std::string_view project_path, std::int64_t min_ts_ms);

// The "sessionId" of one chat file's text; an error when it is not JSON.
Result<std::optional<std::string>> gemini_session_id_in_chat(std::string_view chat);

// The "sessionId" of the first line that is not blank of a JSON-lines chat
// (given whole or by its head); an error when that line is not JSON or does
// not end within the text given. Null for a chat with no line yet.
Result<std::optional<std::string>> gemini_session_id_in_chat_lines(std::string_view head);
