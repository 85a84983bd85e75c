// The Claude history search over a fuzzed window. Its quick test that skips
// lines without parsing them must never skip the line that answers: the
// result must equal a plain search that parses every line.

#include "agents/claude_locator.h"
#include "agents/record_fields.h"
#include "base/utf8_text.h"
#include "fuzz_check.h"

namespace {

std::optional<std::string> search_parsing_every_line(std::string_view history, std::string_view target)
{
    while (!history.empty()) {
        auto line_feed = history.rfind('\n');
        auto line = line_feed == std::string_view::npos ? history : history.substr(line_feed + 1);
        history = history.substr(0, line_feed == std::string_view::npos ? 0 : line_feed);
        if (line.empty())
            continue;
        auto record = parse_record_fields(line, { "project", "sessionId" });
        if (!record)
            continue;
        auto const* project = string_field(*record, "project");
        if (without_trailing_slashes(project ? std::string_view(*project) : std::string_view()) != target)
            continue;
        auto const* session_id = string_field(*record, "sessionId");
        return session_id ? std::optional<std::string>(*session_id) : std::nullopt;
    }
    return std::nullopt;
}

}

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    // The first line is the project path; the rest is the history.
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    auto line_feed = bytes.find('\n');
    if (line_feed == std::string_view::npos)
        return 0;
    auto project_path = bytes.substr(0, line_feed);
    auto history = bytes.substr(line_feed + 1);
    auto found = find_claude_session_in_history(history, project_path, std::nullopt);
    FUZZ_CHECK(found == search_parsing_every_line(history, without_trailing_slashes(project_path)));
    if (found)
        FUZZ_CHECK(is_valid_utf8(*found));
    (void)find_claude_session_in_history(history, project_path, 1'700'000'000'000);
    (void)find_claude_session_in_history(history, project_path, -1);
    return 0;
}
