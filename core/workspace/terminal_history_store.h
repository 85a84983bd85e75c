#pragma once

// The terminals' last screens of one project, kept beside its canvas
// document (same folder, same name with ".history" for ".json", same atomic
// replace, readable by the owner only), so that a terminal restored on a
// later start shows what it showed before. The text belongs to the page:
// the store keeps it as given and never parses it. The ".history" name keeps
// it out of the saved-project listing, which reads ".json" files only.

#include "base/result.h"

#include <cstddef>
#include <optional>
#include <string>

// More than any page writes (a thousand lines per terminal, dozens of
// terminals); the bound keeps a runaway save from filling the disk.
inline constexpr std::size_t MAX_TERMINAL_HISTORY_BYTES = 64 * 1024 * 1024;

Result<std::string> terminal_history_path(std::string const& project_path);

// Replaces the project's history; an empty text removes the file (no
// terminal has anything to keep).
Status save_terminal_history(std::string const& project_path, std::string const& history);

// The stored text, or nothing when the project has none. A file larger than
// MAX_TERMINAL_HISTORY_BYTES fails before any of it is read.
Result<std::optional<std::string>> load_terminal_history(std::string const& project_path);

// The text the page gets for a history file's bytes: damaged bytes become
// U+FFFD rather than failing the load (the page drops what it cannot read),
// unless that would make the text larger than MAX_TERMINAL_HISTORY_BYTES.
Result<std::string> terminal_history_text(std::string bytes);
