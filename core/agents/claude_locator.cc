#include "agents/claude_locator.h"

#include "agents/record_fields.h"
#include "agents/store_files.h"

#include <limits>

namespace {

constexpr std::int64_t LARGEST_STAMP_IN_SECONDS = 1'000'000'000'000;

std::int64_t stamp_to_milliseconds(std::int64_t stamp)
{
    if (stamp > LARGEST_STAMP_IN_SECONDS)
        return stamp;
    // A stamp far below zero would overflow; such a line is older than any
    // time the page can ask about.
    constexpr auto lowest_seconds = std::numeric_limits<std::int64_t>::min() / 1000;
    if (stamp < lowest_seconds)
        return std::numeric_limits<std::int64_t>::min();
    return stamp * 1000;
}

// Whether a line could name the target project, decided without parsing it.
// Most lines of a busy history belong to other projects, so this spares the
// parser almost all of them. It must never reject a line that names the
// target: JSON may spell a character as an escape, so the target's bytes need
// not appear literally. Only \/ and \u can spell characters that also stand
// for themselves; the other escapes spell quotes, backslashes and control
// characters, which a target rarely holds (and then every line is parsed).
bool may_name_project(std::string_view line, std::string_view target)
{
    if (target.empty() || line.find(target) != std::string_view::npos)
        return true;
    if (target.find_first_of("\"\\\b\f\n\r\t") != std::string_view::npos)
        return true;
    return line.find("\\/") != std::string_view::npos || line.find("\\u") != std::string_view::npos;
}

Result<std::optional<std::string>> find_session(
    std::filesystem::path const& home, std::string_view project_path, std::optional<std::int64_t> min_ts_ms)
{
    auto tail = read_file_tail(home / ".claude" / "history.jsonl", ONE_MIB);
    if (!tail)
        return tail.release_error();
    if (!*tail || (*tail)->empty())
        return std::optional<std::string> {};
    return find_claude_session_in_history(**tail, project_path, min_ts_ms);
}

}

std::optional<std::string> find_claude_session_in_history(
    std::string_view history, std::string_view project_path, std::optional<std::int64_t> min_ts_ms)
{
    auto target = without_trailing_slashes(project_path);
    std::string_view window(history);
    // Newest lines are last: walk from the end. The window's first line is
    // usually cut in the middle; it fails to parse and is passed over.
    while (!window.empty()) {
        auto line_feed = window.rfind('\n');
        auto line = line_feed == std::string_view::npos ? window : window.substr(line_feed + 1);
        window = window.substr(0, line_feed == std::string_view::npos ? 0 : line_feed);
        if (line.empty() || !may_name_project(line, target))
            continue;

        auto fields = parse_record_fields(line, { "project", "sessionId", "timestamp" });
        if (!fields)
            continue;
        auto const& record = *fields;
        auto const* project = string_field(record, "project");
        if (without_trailing_slashes(project ? std::string_view(*project) : std::string_view()) != target)
            continue;
        if (min_ts_ms && stamp_to_milliseconds(integer_field_or_zero(record, "timestamp")) < *min_ts_ms)
            continue;
        auto const* session_id = string_field(record, "sessionId");
        return session_id ? std::optional<std::string>(*session_id) : std::nullopt;
    }
    return std::nullopt;
}

Result<std::optional<std::string>> find_claude_latest_session(
    std::filesystem::path const& home, std::string_view project_path)
{
    return find_session(home, project_path, std::nullopt);
}

Result<std::optional<std::string>> find_claude_latest_session_after(
    std::filesystem::path const& home, std::string_view project_path, std::int64_t min_ts_ms)
{
    return find_session(home, project_path, min_ts_ms);
}
