/*
 * Runs the search for a project's newest Claude session against real history files in a temporary
 * home folder. A table of cases covers project matching and time bounds: each case's lines go into
 * `.claude/history.jsonl`, and the answer is compared with the expected id or null. Separate tests
 * cover a missing, empty or unreadable history, the 1 MiB window, and a file longer than a
 * gibibyte. The search over plain text is reached only through the two calls that take a home
 * folder, so the file reading is exercised along with it. Every test makes its own folder and
 * depends on no other test's files.
 */
#include "agents/claude_locator.h"

#include "testing/temp_folder.h"
#include "testing/case_name.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t SECOND = 1'760'000'000; // A whole second, in seconds.
// 1,760,000,000,000 lies above the limit of 1,000,000,000,000, so written into a line it is taken
// as milliseconds unchanged, while SECOND is multiplied by 1000. Both name the same instant, and
// the time cases rest on that.
constexpr std::int64_t SECOND_MS = SECOND * 1000;

// Pastes the texts in without JSON escaping, so a project holding a quote or a backslash would
// give a broken line. Cases about escapes, missing members or values of the wrong type spell out
// their JSON themselves. The raw paste is also what lets an invalid UTF-8 byte reach the file.
std::string line(std::string_view project, std::string_view session_id, std::int64_t timestamp)
{
    return std::string(R"({"display":"fix it","project":")") + std::string(project) + R"(","sessionId":")"
        + std::string(session_id) + R"(","timestamp":)" + std::to_string(timestamp) + "}";
}

struct ClaudeCase {
    char const* behaviour;
    // Written to the file in this order. The search goes by position, so the last entry is the
    // newest whatever its stamp says.
    std::vector<std::string> lines;
    std::string project_path;
    std::optional<std::int64_t> min_ts_ms; // Absent: the command without a time condition.
    // Null stands for a successful answer without a session, not for a failure: the test asserts
    // success before it compares.
    std::optional<std::string> expected;
};

// Failures name the case by its behaviour.
void PrintTo(ClaudeCase const& c, std::ostream* out) { *out << c.behaviour; }

// Cases above the blank line set no bound, those below it do. For example, SECOND - 1 becomes
// 1,759,999,999,000 ms and misses the bound of 1,760,000,000,000. A stamp of
// -9,000,000,000,000,000,000 cannot be multiplied by 1000 in 64 bits, so it is taken as the lowest
// 64-bit value: below a bound of -9,000,000,000,000,000, yet equal to the lowest possible bound.
// Missing or unusable stamps count as 0, so a bound of 1 rejects them while 0 or -5 lets them
// through.
ClaudeCase const claude_cases[] = {
    { "a trailing slash on the request still matches", { line("/work/app", "a", SECOND) }, "/work/app/", {}, "a" },
    { "trailing slashes on the line still match", { line("/work/app//", "a", SECOND) }, "/work/app", {}, "a" },
    { "a longer path is another project", { line("/work/app2", "a", SECOND) }, "/work/app", {}, std::nullopt },
    { "the newest matching line wins", { line("/work/app", "a", SECOND), line("/work/app", "b", SECOND) }, "/work/app", {}, "b" },
    { "later lines of other projects do not hide the match",
        { line("/work/app", "a", SECOND), line("/work/other", "x", SECOND), line("/", "y", SECOND) }, "/work/app", {}, "a" },
    { "a last matching line without sessionId answers null",
        { line("/work/app", "a", SECOND), R"({"project":"/work/app","timestamp":1})" }, "/work/app", {}, std::nullopt },
    { "a sessionId that is not text answers null", { R"({"project":"/work/app","sessionId":7})" }, "/work/app", {}, std::nullopt },
    { "lines that are not JSON are passed over",
        { line("/work/app", "a", SECOND), "not json", "", R"({"project":"/work/app","sessionId":"half)" }, "/work/app", {}, "a" },
    { "a line with invalid UTF-8 is passed over",
        { line("/work/app", "a", SECOND), line("/work/app", "b\xFF", SECOND) }, "/work/app", {}, "a" },
    { "a project spelled with escapes matches", { R"({"project":"\/work\/app","sessionId":"e"})" }, "/work/app", {}, "e" },
    { "a project spelled with a unicode escape matches", { R"({"display":"a\nb","project":"\u002fwork/app","sessionId":"u"})" },
        "/work/app", {}, "u" },
    { "a project holding a quote matches", { R"({"project":"/work/a\"pp","sessionId":"q"})" }, "/work/a\"pp", {}, "q" },
    { "a project inside another member does not count",
        { R"({"meta":{"project":"/work/app"},"sessionId":"x"})", R"([{"project":"/work/app","sessionId":"y"}])" }, "/work/app",
        {}, std::nullopt },
    { "a repeated project counts as its last value", { R"({"project":"/work/other","project":"/work/app","sessionId":"d"})" },
        "/work/app", {}, "d" },
    { "an empty request matches a project that is an object", { R"({"project":{"path":"/work/app"},"sessionId":"o"})" }, "", {},
        "o" },
    { "an empty request matches a missing project", { R"({"sessionId":"m"})" }, "", {}, "m" },
    { "an empty request matches a project that is not text", { R"({"project":5,"sessionId":"n"})" }, "", {}, "n" },
    { "an empty request matches a project of slashes", { line("///", "s", SECOND) }, "", {}, "s" },
    { "a lone slash matches an empty project", { line("", "e", SECOND) }, "/", {}, "e" },

    { "a stamp in seconds on the bound matches", { line("/work/app", "a", SECOND) }, "/work/app", SECOND_MS, "a" },
    { "a stamp one second before the bound does not", { line("/work/app", "a", SECOND - 1) }, "/work/app", SECOND_MS, std::nullopt },
    { "the bound is not rounded down to a second", { line("/work/app", "a", SECOND) }, "/work/app", SECOND_MS + 500, std::nullopt },
    { "a stamp in milliseconds on the bound matches", { line("/work/app", "a", SECOND_MS + 1) }, "/work/app", SECOND_MS + 1, "a" },
    { "a stamp in milliseconds below the bound does not", { line("/work/app", "a", SECOND_MS) }, "/work/app", SECOND_MS + 1, std::nullopt },
    { "1,000,000,000,000 is seconds", { line("/work/app", "a", 1'000'000'000'000) }, "/work/app", 1'000'000'000'000'000, "a" },
    { "1,000,000,000,000 as seconds is below a later bound", { line("/work/app", "a", 1'000'000'000'000) }, "/work/app",
        1'000'000'000'000'001, std::nullopt },
    { "1,000,000,000,001 is milliseconds", { line("/work/app", "a", 1'000'000'000'001) }, "/work/app", 1'000'000'000'001, "a" },
    { "1,000,000,000,001 as milliseconds is below the next one", { line("/work/app", "a", 1'000'000'000'001) }, "/work/app",
        1'000'000'000'002, std::nullopt },
    { "a stamp written as text counts as 0", { R"({"project":"/work/app","sessionId":"t","timestamp":"1760000000"})" },
        "/work/app", 1, std::nullopt },
    { "a missing stamp matches a bound of 0", { R"({"project":"/work/app","sessionId":"t"})" }, "/work/app", 0, "t" },
    { "a fractional stamp matches a negative bound", { R"({"project":"/work/app","sessionId":"t","timestamp":1760000000.5})" },
        "/work/app", -5, "t" },
    { "a stamp beyond 64 bits counts as 0", { R"({"project":"/work/app","sessionId":"t","timestamp":99999999999999999999})" },
        "/work/app", 1, std::nullopt },
    { "an old matching line is passed over for an older but recent one",
        { line("/work/app", "recent", SECOND + 10), line("/work/app", "stale", SECOND - 10) }, "/work/app", SECOND_MS, "recent" },
    { "a recent matching line without sessionId ends the search",
        { line("/work/app", "a", SECOND + 10), R"({"project":"/work/app","timestamp":1760000020})" }, "/work/app", SECOND_MS,
        std::nullopt },
    { "a stamp far below zero does not wrap into the future",
        { line("/work/app", "a", -9'000'000'000'000'000'000) }, "/work/app", -9'000'000'000'000'000, std::nullopt },
    { "a stamp far below zero still meets the lowest bound",
        { line("/work/app", "a", -9'000'000'000'000'000'000) }, "/work/app", std::numeric_limits<std::int64_t>::min(), "a" },
};

class ClaudeCases : public testing::TestWithParam<ClaudeCase> { };

TEST_P(ClaudeCases, AnswersTheSessionOfTheNewestMatchingLine)
{
    auto const& c = GetParam();
    TempFolder home;
    std::string bytes;
    // The last entry gets a line feed too, so the backward walk meets an empty line first and has
    // to pass over it. It also makes a half-written record a whole line that fails to parse.
    for (auto const& text : c.lines)
        (bytes += text) += '\n';
    home.write(".claude/history.jsonl", bytes);

    // Chosen by whether a bound is present, not by its value: a bound of 0 still takes the timed
    // search.
    auto found = c.min_ts_ms ? find_claude_latest_session_after(home.path(), c.project_path, *c.min_ts_ms)
                             : find_claude_latest_session(home.path(), c.project_path);
    ASSERT_TRUE(found) << found.error().text;
    EXPECT_EQ(*found, c.expected) << c.behaviour;
}

INSTANTIATE_TEST_SUITE_P(Table, ClaudeCases, testing::ValuesIn(claude_cases), NameByBehaviour());

TEST(ClaudeLocator, AnswersNullWithoutAHistory)
{
    TempFolder home;
    // A failed ASSERT returns from the lambda only, so the later states are still checked. `state`
    // is added to the messages because all three calls share these lines.
    auto expect_null = [&](char const* state) {
        auto latest = find_claude_latest_session(home.path(), "/work/app");
        auto after = find_claude_latest_session_after(home.path(), "/work/app", 0);
        ASSERT_TRUE(latest && after) << state;
        EXPECT_EQ(*latest, std::nullopt) << state;
        EXPECT_EQ(*after, std::nullopt) << state;
    };
    // Each state adds to the folder left by the one before, so the order of these calls matters.
    expect_null("no .claude");
    home.make_folder(".claude");
    expect_null("no history.jsonl");
    home.write(".claude/history.jsonl", "");
    expect_null("an empty history.jsonl");
}

TEST(ClaudeLocator, ReportsAHistoryThatCannotBeReadAsTheOsError)
{
    TempFolder home;
    // A folder in the file's place makes reading fail with EISDIR, which is 21 on Linux. The
    // failure must come back as an error, unlike a missing history, which answers null.
    home.make_folder(".claude/history.jsonl");
    auto found = find_claude_latest_session(home.path(), "/work/app");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text, "Is a directory (os error 21)");
}

TEST(ClaudeLocator, ReadsOnlyTheLastMebibyte)
{
    TempFolder home;
    auto filler = line("/work/other", "x", SECOND);
    auto history = home.write_lines(".claude/history.jsonl", { line("/work/app", "far", SECOND) });
    std::string bytes;
    // The filler alone reaches 1 MiB, so the window ends up wholly inside it and no byte of the
    // "far" line can be read.
    while (bytes.size() < 1024 * 1024)
        (bytes += filler) += '\n';
    // The temporary stream is flushed and closed at the end of this statement, before the search
    // opens the file.
    std::ofstream(history, std::ios::app | std::ios::binary) << bytes;

    auto found = find_claude_latest_session(home.path(), "/work/app");
    ASSERT_TRUE(found) << found.error().text;
    EXPECT_EQ(*found, std::nullopt) << "a line more than 1 MiB before the end was read";

    // The same line inside the window is found, so only the distance hid it.
    home.write(".claude/history.jsonl", line("/work/app", "near", SECOND) + "\n" + bytes.substr(0, 1000 * 1000));
    // The line is now followed by at most 1,000,000 bytes, less than the window's 1,048,576. The
    // cut filler may end in half a line, which does not name the target and is skipped.
    found = find_claude_latest_session(home.path(), "/work/app");
    ASSERT_TRUE(found) << found.error().text;
    EXPECT_EQ(*found, "near");
}

TEST(ClaudeLocator, AnswersFromTheEndOfAGigabyteHistory)
{
    TempFolder home;
    auto history = home.write_lines(".claude/history.jsonl", { line("/work/app", "at-the-start", SECOND) });
    // A hole of a gibibyte, then real lines: the file is huge but takes no disk.
    constexpr off_t gibibyte = off_t(1) << 30;
    ASSERT_EQ(::truncate(history.c_str(), gibibyte), 0);
    // Append mode puts the text after the hole; without it, opening the stream would empty the
    // file. The leading line feed ends the run of zero bytes, so the "older" record starts a line
    // of its own.
    std::ofstream(history, std::ios::app | std::ios::binary)
        << "\n" << line("/work/app", "older", SECOND) << "\n" << line("/work/app", "newest", SECOND + 5) << "\n"
        << line("/work/other", "x", SECOND + 9) << "\n";
    ASSERT_GT(std::filesystem::file_size(history), std::uintmax_t(gibibyte));

    auto latest = find_claude_latest_session(home.path(), "/work/app");
    ASSERT_TRUE(latest) << latest.error().text;
    EXPECT_EQ(*latest, "newest");
    auto after = find_claude_latest_session_after(home.path(), "/work/app", SECOND_MS);
    ASSERT_TRUE(after) << after.error().text;
    EXPECT_EQ(*after, "newest");
    // The newest match is stamped SECOND + 5, one second short of this bound. The other project's
    // line at SECOND + 9 meets the bound but must not count: project and time have to fit on the
    // same line.
    auto too_late = find_claude_latest_session_after(home.path(), "/work/app", (SECOND + 6) * 1000);
    ASSERT_TRUE(too_late) << too_late.error().text;
    EXPECT_EQ(*too_late, std::nullopt);
}

}
