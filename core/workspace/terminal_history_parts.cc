/*
 * Joins a terminal history from numbered parts that must arrive in order, from 0 up. Each part but
 * the last answers an empty optional; the last answers the whole text and resets the state. A part
 * out of turn or too much text drops what was gathered, so the sender has to begin again at part
 * 0.
 */
#include "workspace/terminal_history_parts.h"

#include "workspace/terminal_history_store.h"

Result<std::optional<std::string>> TerminalHistoryParts::add(std::string const& project_path, std::string_view text,
    std::uint64_t part, std::uint64_t parts)
{
    // An impossible number is refused without touching a sequence already under way.
    if (parts == 0 || part >= parts)
        return Error { "Terminal history part " + std::to_string(part) + " of " + std::to_string(parts) + " does not exist" };
    // Part 0 always starts afresh, dropping any unfinished sequence.
    if (part == 0) {
        clear();
        m_project_path = project_path;
        m_parts = parts;
    } else if (part != m_next || parts != m_parts || project_path != m_project_path) {
        clear();
        return Error { "Terminal history part " + std::to_string(part) + " of " + std::to_string(parts)
            + " came without the parts before it" };
    }
    if (m_text.size() + text.size() > MAX_TERMINAL_HISTORY_BYTES) {
        clear();
        return Error { "Terminal history too large to save (more than " + std::to_string(MAX_TERMINAL_HISTORY_BYTES) + " bytes)" };
    }
    m_text += text;
    m_next = part + 1;
    if (m_next < m_parts)
        return std::optional<std::string> {};
    auto whole = std::move(m_text);
    clear();
    return std::optional<std::string> { std::move(whole) };
}

void TerminalHistoryParts::clear()
{
    m_project_path.clear();
    m_parts = 0;
    m_next = 0;
    m_text = std::string();
}
