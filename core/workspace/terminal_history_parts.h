#pragma once

// A history too large for one message arrives in parts, one save each, in
// order: part 0 of n up to part n - 1. One sender's parts are joined here
// until the last one comes; only then is the history saved, so the file
// never holds part of one. A sender gathers one history at a time.

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TerminalHistoryParts {
public:
    // Adds part `part` of `parts` for `project_path`: answers the whole
    // history once the last part is added, nothing before. Part 0 starts
    // over (a save cut short is dropped). A part out of order, a different
    // project or count than the gathered parts', or a whole larger than
    // MAX_TERMINAL_HISTORY_BYTES fails and drops what was gathered.
    Result<std::optional<std::string>> add(std::string const& project_path, std::string_view text,
        std::uint64_t part, std::uint64_t parts);

    // Bytes held, waiting for the rest of a history.
    std::size_t held_bytes() const { return m_text.size(); }

private:
    void clear();

    std::string m_project_path;
    std::uint64_t m_parts = 0;
    std::uint64_t m_next = 0;
    std::string m_text;
};
