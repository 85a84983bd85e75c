/*
 * Checks the two lookups in `.codex/history.jsonl` against files written to a temporary home
 * folder. They treat bad input differently: the latest session comes from the last non-empty line
 * alone, and a broken line there is an error, while the list of recent sessions skips lines it
 * can't use. Each lookup has its own table of cases. The tests after the tables cover a missing,
 * empty or unreadable history and the 1 MiB limit on the recent list.
 */
#include "agents/codex_locator.h"

#include "testing/temp_folder.h"
#include "testing/case_name.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

struct LatestCase {
    char const* behaviour;
    std::string history;
    // Holds one of three outcomes: an id, a null answer, or an error whose text must match
    // exactly. An empty optional is a success, so it differs from an Error.
    Result<std::optional<std::string>> expected;
};

// Failures name the case by its behaviour.
void PrintTo(LatestCase const& c, std::ostream* out) { *out << c.behaviour; }

// The error texts are those of the nlohmann JSON parser, positions included. The half-written line
// has 16 characters, so the missing quote is reported at column 17. In the long line the last 64
// KiB begin inside the 71,680 letters of padding, so parsing fails on a 'p' at column 1. In the
// UTF-8 case, \xFF and the cut sequence \xE2\x82 each become one U+FFFD.
LatestCase const latest_cases[] = {
    { "the last line answers", "{\"session_id\":\"a\"}\n{\"session_id\":\"b\"}\n", std::optional<std::string>("b") },
    { "trailing empty lines are dropped", "{\"session_id\":\"a\"}\n{\"session_id\":\"b\"}\n\n\n", std::optional<std::string>("b") },
    { "a last line without a line feed counts", "{\"session_id\":\"a\"}\n{\"session_id\":\"b\"}", std::optional<std::string>("b") },
    { "a last line without session_id answers null", "{\"session_id\":\"a\"}\n{\"ts\":5}\n", std::optional<std::string> {} },
    { "a session_id that is not text answers null", "{\"session_id\":12}\n", std::optional<std::string> {} },
    { "a history of line feeds answers null", "\n\n\n", std::optional<std::string> {} },
    { "invalid UTF-8 is replaced, not refused", "{\"session_id\":\"a\xFF\xE2\x82\"}\n", std::optional<std::string>("a\uFFFD\uFFFD") },
    { "a half-written last line is an error", "{\"session_id\":\"a\"}\n{\"session_id\":\"b",
        Error { "[json.exception.parse_error.101] parse error at line 1, column 17: syntax error while parsing value - "
                "invalid string: missing closing quote; last read: '\"b'" } },
    { "a last line longer than 64 KiB is cut and so an error",
        "{\"session_id\":\"a\",\"pad\":\"" + std::string(70 * 1024, 'p') + "\"}\n",
        Error { "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
                "invalid literal; last read: 'p'" } },
};

class LatestCases : public testing::TestWithParam<LatestCase> { };

TEST_P(LatestCases, AnswersFromTheLastLineOnly)
{
    auto const& c = GetParam();
    TempFolder home;
    home.write(".codex/history.jsonl", c.history);
    auto found = find_codex_latest_session(home.path());
    // Both sides must agree on success or failure first, since the branches below read the value
    // or the error of both.
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << (found ? "answered" : found.error().text);
    if (found)
        EXPECT_EQ(*found, *c.expected);
    else
        EXPECT_EQ(found.error().text, c.expected.error().text);
}

INSTANTIATE_TEST_SUITE_P(Table, LatestCases, testing::ValuesIn(latest_cases), NameByBehaviour());

using Sessions = std::vector<std::pair<std::string, std::int64_t>>;

struct RecentCase {
    char const* behaviour;
    std::string history;
    // Absent means no limit, which differs from 0, where the answer is empty.
    std::optional<std::uint64_t> limit;
    Sessions expected;
};

// Failures name the case by its behaviour.
void PrintTo(RecentCase const& c, std::ostream* out) { *out << c.behaviour; }

// Must stay above the table that copies it: objects in one source file are initialized in the
// order of their definitions.
std::string const three_sessions = "{\"session_id\":\"a\",\"ts\":1}\n{\"session_id\":\"b\",\"ts\":2}\n{\"session_id\":\"c\",\"ts\":3}\n";

// Invalid UTF-8 makes a line drop out here, whereas the latest lookup replaces the bytes.
// 9223372036854775808 is one more than the largest signed 64-bit value, so that ts becomes 0,
// while -7 fits and is kept.
RecentCase const recent_cases[] = {
    { "a limit keeps the newest lines in file order", three_sessions, 2, { { "b", 2 }, { "c", 3 } } },
    { "no limit answers every line", three_sessions, std::nullopt, { { "a", 1 }, { "b", 2 }, { "c", 3 } } },
    { "a limit of 0 answers nothing", three_sessions, 0, {} },
    { "repeated sessions are all kept", "{\"session_id\":\"a\",\"ts\":1}\n{\"session_id\":\"a\",\"ts\":2}\n", std::nullopt,
        { { "a", 1 }, { "a", 2 } } },
    { "lines that are not JSON or lack a text session_id are skipped",
        "garbage\n{\"ts\":1}\n{\"session_id\":5}\n\n{\"session_id\":\"b\xFF\"}\n{\"session_id\":\"a\",\"ts\":2}\n{\"session_id\":\"half",
        std::nullopt, { { "a", 2 } } },
    { "a ts that is not a 64-bit integer is 0",
        "{\"session_id\":\"f\",\"ts\":1.5}\n{\"session_id\":\"big\",\"ts\":9223372036854775808}\n"
        "{\"session_id\":\"text\",\"ts\":\"7\"}\n{\"session_id\":\"none\"}\n{\"session_id\":\"neg\",\"ts\":-7}\n",
        std::nullopt, { { "f", 0 }, { "big", 0 }, { "text", 0 }, { "none", 0 }, { "neg", -7 } } },
};

class RecentCases : public testing::TestWithParam<RecentCase> { };

TEST_P(RecentCases, AnswersOneSummaryPerLine)
{
    auto const& c = GetParam();
    TempFolder home;
    home.write(".codex/history.jsonl", c.history);
    auto found = find_codex_recent_sessions(home.path(), c.limit);
    // Holds for every case in the table: garbage or half-written lines must not turn the whole
    // answer into an error.
    ASSERT_TRUE(found) << found.error().text;
    Sessions sessions;
    for (auto const& session : *found)
        sessions.emplace_back(session.session_id, session.ts);
    EXPECT_EQ(sessions, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, RecentCases, testing::ValuesIn(recent_cases), NameByBehaviour());

TEST(CodexHistory, AnswersNothingWithoutAHistory)
{
    TempFolder home;
    for (auto state : { "no .codex", "an empty history.jsonl" }) {
        auto latest = find_codex_latest_session(home.path());
        auto recent = find_codex_recent_sessions(home.path(), std::nullopt);
        ASSERT_TRUE(latest && recent) << state;
        EXPECT_EQ(*latest, std::nullopt) << state;
        EXPECT_TRUE(recent->empty()) << state;
        // Prepares the second state for the next pass, so the labels above must keep this order.
        // After the last pass it no longer affects a check.
        home.write(".codex/history.jsonl", "");
    }
}

TEST(CodexHistory, ReportsAHistoryThatCannotBeReadAsTheOsError)
{
    TempFolder home;
    home.make_folder(".codex/history.jsonl");
    auto latest = find_codex_latest_session(home.path());
    auto recent = find_codex_recent_sessions(home.path(), 2);
    ASSERT_FALSE(latest);
    ASSERT_FALSE(recent);
    EXPECT_EQ(latest.error().text, "Is a directory (os error 21)");
    EXPECT_EQ(recent.error().text, "Is a directory (os error 21)");
}

// The "far" line takes 28 bytes and the loop fills up to at least 1 MiB + 100, so at least 72
// bytes more than the window follow it. Filler lines have no session_id and add nothing to the
// answer, which leaves "near" as the only session.
TEST(CodexHistory, RecentSessionsReadOnlyTheLastMebibyte)
{
    TempFolder home;
    std::string bytes = "{\"session_id\":\"far\",\"ts\":1}\n";
    std::string const filler = "{\"note\":\"" + std::string(100, 'x') + "\"}\n";
    while (bytes.size() < 1024 * 1024 + 100)
        bytes += filler;
    bytes += "{\"session_id\":\"near\",\"ts\":2}\n";
    home.write(".codex/history.jsonl", bytes);
    auto found = find_codex_recent_sessions(home.path(), std::nullopt);
    ASSERT_TRUE(found) << found.error().text;
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].session_id, "near");
}

}
