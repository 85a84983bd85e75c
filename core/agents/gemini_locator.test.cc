/*
 * Builds throwaway home folders that hold a Gemini store and checks which session id, null or
 * error the locator answers for them. The first table describes whole stores: its test has build()
 * turn each ProjectFolder into files with fixed modification times, then asks the locator and
 * compares the outcome. The second table needs no files and hands text straight to the header-line
 * reader. The single tests at the end cover what a row cannot describe, such as a missing store, a
 * linked folder or the order in which folders are listed.
 */
#include "agents/gemini_locator.h"

#include "testing/temp_folder.h"
#include "testing/case_name.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The base modification time. Rows give times as offsets from it, so which chat is newest never
// depends on the clock or on the order the files are written in.
constexpr std::int64_t SECOND = 1'760'000'000;
// The same moment in milliseconds, the unit of the locator's bound.
constexpr std::int64_t SECOND_MS = SECOND * 1000;

// One entry of a project's "chats" folder. Its modification time is the sum of both time fields,
// and build() sets it explicitly.
struct Chat {
    std::string name;
    std::optional<std::string> content; // Absent: a folder of that name.
    std::int64_t seconds = SECOND;
    // Finer than the bound's unit: 4'999'999 ns after SECOND is still millisecond 4, while
    // 5'000'000 ns is millisecond 5.
    long nanoseconds = 0;
};

// One folder under `.gemini/tmp`. With no chats listed, build() does not create a "chats" folder
// either.
struct ProjectFolder {
    std::string name;
    // An empty string is not the same as absent: it writes a marker file with nothing in it.
    std::optional<std::string> project_root; // Absent: no marker. "<folder>": a folder as marker.
    std::vector<Chat> chats;
};

// The id is pasted in without JSON escaping, so it must hold no quotes or backslashes.
std::string chat_of(std::string_view session_id)
{
    return R"({"sessionId":")" + std::string(session_id) + R"(","messages":[]})";
}

// A chat as current versions write it: a header line, then one line per
// record, the first of which may repeat or change nothing of the header.
std::string chat_lines_of(std::string_view session_id)
{
    // The last record carries a different id inside "$set", so a reader that searched beyond the
    // header would give itself away by answering "not-the-header".
    return R"({"sessionId":")" + std::string(session_id)
        + R"(","projectHash":"9f2c","startTime":"2026-12-16T01:40:00.000Z","kind":"main"})" "\n"
        + R"({"id":"m1","type":"user","content":[{"text":"hi"}]})" "\n"
        + R"({"$set":{"sessionId":"not-the-header"}})" "\n";
}

// One row of the store table. Rows fill the members by position, so a new member belongs at the
// end with a default, as `registry` has; elsewhere it would shift the values of the existing rows.
struct GeminiCase {
    char const* behaviour;
    std::vector<ProjectFolder> folders;
    std::string project_path;
    std::optional<std::int64_t> min_ts_ms; // Absent: the command without a time condition.
    // An id, null or an error. Errors are compared by their exact text.
    Result<std::optional<std::string>> expected;
    std::optional<std::string> registry {}; // The text of .gemini/projects.json; absent: no such file.
};

// Failures name the case by its behaviour.
void PrintTo(GeminiCase const& c, std::ostream* out) { *out << c.behaviour; }

using Id = std::optional<std::string>;
// A successful answer without an id, which is not the same as an Error.
Id const NONE;

// Where several chats or folders compete, each has its own id, so a failure shows which one was
// picked. In the bound rows, 5'000'000 ns meets SECOND_MS + 5 and 4'999'999 ns does not. A time of
// -5 seconds passes the bound 0 only because it counts as 0 ms. The parser's columns follow from
// the text: `{"sessionId":` is 13 bytes, so its missing value is reported at column 14, and a bad
// byte after one more quote at column 15.
GeminiCase const gemini_cases[] = {
    { "a marker with a trailing slash matches the bare path", { { "p1", "/work/app/", { { "a.json", chat_of("s") } } } },
        "/work/app", {}, Id("s") },
    { "a marker with a trailing slash matches a slashed path", { { "p1", "/work/app/", { { "a.json", chat_of("s") } } } },
        "/work/app/", {}, Id("s") },
    { "a marker with blanks around it matches, as the agent trims it",
        { { "p1", " /work/app\n", { { "a.json", chat_of("s") } } } }, "/work/app", {}, Id("s") },
    { "another project's marker does not match",
        { { "p1", "/work/other", { { "a.json", chat_of("o") } } }, { "p2", "/work/app", { { "a.json", chat_of("s") } } } },
        "/work/app", {}, Id("s") },
    { "an empty path matches an empty marker", { { "p1", "", { { "a.json", chat_of("s") } } } }, "", {}, Id("s") },
    { "an empty path matches a marker of slashes", { { "p1", "//", { { "a.json", chat_of("s") } } } }, "", {}, Id("s") },
    { "an empty path matches an unreadable marker", { { "p1", "<folder>", { { "a.json", chat_of("s") } } } }, "", {}, Id("s") },
    { "an empty path matches a marker that is not UTF-8", { { "p1", "/work/\xFF", { { "a.json", chat_of("s") } } } }, "", {},
        Id("s") },
    { "a folder without a marker is passed over", { { "p1", std::nullopt, { { "a.json", chat_of("s") } } } }, "", {}, NONE },
    { "a project without chats answers null", { { "p1", "/work/app", {} } }, "/work/app", {}, NONE },
    { "the newest chat wins over a larger name",
        { { "p1", "/work/app", { { "a.json", chat_of("new"), SECOND + 2 }, { "z.json", chat_of("old"), SECOND + 1 } } } },
        "/work/app", {}, Id("new") },
    { "a nanosecond decides",
        { { "p1", "/work/app", { { "a.json", chat_of("old"), SECOND, 1 }, { "b.json", chat_of("new"), SECOND, 2 } } } },
        "/work/app", {}, Id("new") },
    { "a chat modified on the bound qualifies", { { "p1", "/work/app", { { "a.json", chat_of("s"), SECOND, 5'000'000 } } } },
        "/work/app", SECOND_MS + 5, Id("s") },
    { "a chat modified under a millisecond before the bound does not",
        { { "p1", "/work/app", { { "a.json", chat_of("s"), SECOND, 4'999'999 } } } }, "/work/app", SECOND_MS + 5, NONE },
    { "only qualifying chats compete",
        { { "p1", "/work/app", { { "a.json", chat_of("early"), SECOND - 1 }, { "b.json", chat_of("late"), SECOND + 1 } } } },
        "/work/app", SECOND_MS, Id("late") },
    { "a chat before the epoch counts as 0 ms", { { "p1", "/work/app", { { "a.json", chat_of("s"), -5 } } } }, "/work/app", 0,
        Id("s") },
    { "the extension must be exactly json",
        { { "p1", "/work/app", { { "session.JSON", chat_of("upper"), SECOND + 5 }, { ".json", chat_of("dot"), SECOND + 5 },
                                   { "sub", std::nullopt, SECOND + 5 }, { "a.json", chat_of("s") } } } },
        "/work/app", {}, Id("s") },
    { "a newest chat without sessionId answers null",
        { { "p1", "/work/app", { { "a.json", R"({"messages":[]})", SECOND + 1 }, { "b.json", chat_of("old") } } } }, "/work/app",
        {}, NONE },
    { "a newest folder named like a chat fails the read",
        { { "p1", "/work/app", { { "new.json", std::nullopt, SECOND + 1 }, { "b.json", chat_of("old") } } } }, "/work/app", {},
        Error { "Is a directory (os error 21)" } },
    { "a newest chat that is not JSON is an error",
        { { "p1", "/work/app", { { "a.json", "{\"sessionId\":", SECOND + 1 }, { "b.json", chat_of("old") } } } }, "/work/app", {},
        Error { "[json.exception.parse_error.101] parse error at line 1, column 14: syntax error while parsing value - "
                "unexpected end of input; expected '[', '{', or a literal" } },
    { "a current chat's first line gives the id",
        { { "work-app", "/work/app", { { "session-2026-12-16T01-40-5e1c7a90.jsonl", chat_lines_of("5e1c7a90-2b3d") } } } },
        "/work/app", {}, Id("5e1c7a90-2b3d") },
    { "a current chat resumed from an older one is the newer file",
        { { "work-app", "/work/app",
            { { "session-a.json", chat_of("old"), SECOND + 1 }, { "session-a.jsonl", chat_lines_of("new"), SECOND + 2 } } } },
        "/work/app", {}, Id("new") },
    { "blank lines before a current chat's header are passed over",
        { { "p1", "/work/app", { { "a.jsonl", "\n  \r\n" + chat_lines_of("s") } } } }, "/work/app", {}, Id("s") },
    { "a current chat with no line yet answers null",
        { { "p1", "/work/app", { { "a.jsonl", "", SECOND + 1 }, { "b.json", chat_of("old") } } } }, "/work/app", {}, NONE },
    { "a current chat whose header is not JSON is an error",
        { { "p1", "/work/app", { { "a.jsonl", "{\"sessionId\":\n{}\n" } } } }, "/work/app", {},
        Error { "[json.exception.parse_error.101] parse error at line 1, column 14: syntax error while parsing value - "
                "unexpected end of input; expected '[', '{', or a literal" } },
    { "the registry's folder wins over another marked with the same path",
        { { "app", "/work/app", { { "a.jsonl", chat_lines_of("registered") } } },
            { "app-1", "/work/app", { { "a.jsonl", chat_lines_of("stray") } } } },
        "/work/app/", {}, Id("registered"), R"({"projects":{"/work/app":"app"}})" },
    { "a registry folder marked for another project is passed over",
        { { "app", "/work/other", { { "a.jsonl", chat_lines_of("other") } } },
            { "app-1", "/work/app", { { "a.jsonl", chat_lines_of("s") } } } },
        "/work/app", {}, Id("s"), R"({"projects":{"/work/app":"app","/work/other":"app"}})" },
    { "a registry name that leaves the store is ignored",
        { { "p1", "/work/app", { { "a.jsonl", chat_lines_of("s") } } } }, "/work/app", {}, Id("s"),
        R"({"projects":{"/work/app":"../tmp/p1"}})" },
    { "a registry that is not JSON is ignored", { { "p1", "/work/app", { { "a.jsonl", chat_lines_of("s") } } } }, "/work/app",
        {}, Id("s"), "{\"projects\":" },
    { "a chat with invalid UTF-8 is an error", { { "p1", "/work/app", { { "a.json", "{\"sessionId\":\"\xFF\"}" } } } },
        "/work/app", {},
        Error { "[json.exception.parse_error.101] parse error at line 1, column 15: syntax error while parsing value - "
                "invalid string: ill-formed UTF-8 byte; last read: '\"\\xFF'" } },
};

// Adds nothing to the base; it ties the row type to the suite name that TEST_P and
// INSTANTIATE_TEST_SUITE_P share.
class GeminiCases : public testing::TestWithParam<GeminiCase> { };

// Creates one project folder inside the temporary home: the marker first, then the chats. Paths
// are relative to the home folder.
void build(TempFolder const& home, ProjectFolder const& folder)
{
    auto base = std::filesystem::path(".gemini/tmp") / folder.name;
    // Made on its own, so the folder exists even when the row has neither marker nor chats.
    home.make_folder(base);
    // An absent marker compares unequal to the text, so it falls through both branches and nothing
    // is created. A folder in the marker's place cannot be read as a file, which gives the
    // unreadable marker.
    if (folder.project_root == "<folder>")
        home.make_folder(base / ".project_root");
    else if (folder.project_root)
        home.write(base / ".project_root", *folder.project_root);
    for (auto const& chat : folder.chats) {
        auto relative = base / "chats" / chat.name;
        if (chat.content)
            home.write(relative, *chat.content);
        else
            home.make_folder(relative);
        // Has to come after the content, because writing a file sets its modification time to the
        // present. Folders posing as chats get a fixed time too, since they compete for newest.
        home.set_modified(relative, chat.seconds, chat.nanoseconds);
    }
}

// Runs one row: lays out the store, calls the locator and compares either the id or the error
// text.
TEST_P(GeminiCases, AnswersTheNewestChatOfTheProject)
{
    auto const& c = GetParam();
    TempFolder home;
    home.make_folder(".gemini/tmp");
    for (auto const& folder : c.folders)
        build(home, folder);
    // Only written when the row gives a text, so the other rows run without a registry file.
    if (c.registry)
        home.write(".gemini/projects.json", *c.registry);

    // The presence of a bound picks the function, so one table serves both.
    auto found = c.min_ts_ms ? find_gemini_latest_session_after(home.path(), c.project_path, *c.min_ts_ms)
                             : find_gemini_latest_session(home.path(), c.project_path);
    // Stops the test when a value came where an error was expected, or the reverse; the
    // comparisons below would otherwise read the side that is not there. The message shows the
    // unexpected error.
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << (found ? "answered" : found.error().text);
    if (found)
        EXPECT_EQ(*found, *c.expected);
    else
        EXPECT_EQ(found.error().text, c.expected.error().text);
}

// GoogleTest wants distinct names within a suite, so no two rows may yield the same one.
INSTANTIATE_TEST_SUITE_P(Table, GeminiCases, testing::ValuesIn(gemini_cases), NameByBehaviour());

// One row for the header-line reader, which works on text alone.
struct ChatLinesCase {
    char const* behaviour;
    // What a read of the file's beginning would give: the whole chat or just its first part.
    std::string head;
    Result<std::optional<std::string>> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChatLinesCase.
void PrintTo(ChatLinesCase const& c, std::ostream* out) { *out << c.behaviour; }

class ChatLinesCases : public testing::TestWithParam<ChatLinesCase> { };

// Two rows lack a line end. The 17 bytes of `{"sessionId":"s"}` fit the window and count as a full
// header, while 14 bytes of opening plus 65536 letters exceed it and give the error. That error
// spells out the window size, so changing GEMINI_CHAT_HEAD_BYTES means changing the text here.
ChatLinesCase const chat_lines_cases[] = {
    { "an empty head has no id", "", NONE },
    { "blank lines have no id", "\n \t\r\n", NONE },
    { "a header without its line end is read whole", R"({"sessionId":"s"})", Id("s") },
    { "a header without sessionId answers null", "{\"projectHash\":\"9f2c\"}\n{\"sessionId\":\"later\"}\n", NONE },
    { "a header cut by the read window is an error", R"({"sessionId":")" + std::string(GEMINI_CHAT_HEAD_BYTES, 'a'),
        Error { "the chat's first line is longer than 65536 bytes" } },
};

TEST_P(ChatLinesCases, ReadsTheHeaderLine)
{
    auto const& c = GetParam();
    auto found = gemini_session_id_in_chat_lines(c.head);
    // Guards the reads below, which need both results to be of the same kind.
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << (found ? "answered" : found.error().text);
    if (found)
        EXPECT_EQ(*found, *c.expected);
    else
        EXPECT_EQ(found.error().text, c.expected.error().text);
}

INSTANTIATE_TEST_SUITE_P(Table, ChatLinesCases, testing::ValuesIn(chat_lines_cases), NameByBehaviour());

// The filler is 262144 opening braces on a line of their own after the three good ones. It is not
// valid JSON, so parsing it would end in an error instead of "s".
TEST(GeminiLocator, ReadsOnlyTheHeadOfALargeCurrentChat)
{
    TempFolder home;
    // The conversation after the header is larger than the read window.
    build(home, { "p1", "/work/app", { { "a.jsonl", chat_lines_of("s") + std::string(4 * GEMINI_CHAT_HEAD_BYTES, '{') } } });
    auto found = find_gemini_latest_session(home.path(), "/work/app");
    ASSERT_TRUE(found) << found.error().text;
    EXPECT_EQ(*found, "s");
}

// A home where the agent has never run is a normal state: both functions answer null, not an
// error.
TEST(GeminiLocator, AnswersNullWithoutAStore)
{
    TempFolder home;
    // Each name describes the home at the start of its pass. The first pass sees an empty home;
    // the folder made at its end gives the second one `.gemini` without `tmp`.
    for (auto state : { "no .gemini", "no tmp" }) {
        auto latest = find_gemini_latest_session(home.path(), "/work/app");
        auto after = find_gemini_latest_session_after(home.path(), "/work/app", 0);
        ASSERT_TRUE(latest && after) << state;
        EXPECT_EQ(*latest, std::nullopt) << state;
        EXPECT_EQ(*after, std::nullopt) << state;
        home.make_folder(".gemini");
    }
}

// Puts a plain file where a folder is to be listed, first for the store and then for one project's
// chats.
TEST(GeminiLocator, ReportsAStoreThatCannotBeListedAsTheOsError)
{
    TempFolder home;
    home.write(".gemini/tmp", "a file, not a folder");
    auto found = find_gemini_latest_session(home.path(), "/work/app");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text, "Not a directory (os error 20)");

    home.write(".gemini/tmp", "");
    // The file has to go before build() can make a folder of the same name.
    std::filesystem::remove(home.path() / ".gemini/tmp");
    // No chats are given, which leaves the name "chats" free for the file written next.
    build(home, { "p1", "/work/app", {} });
    home.write(".gemini/tmp/p1/chats", "a file, not a folder");
    found = find_gemini_latest_session(home.path(), "/work/app");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text, "Not a directory (os error 20)");
}

// The project is built in the store, moved out and linked back, so its marker and chat can only be
// reached through the link.
TEST(GeminiLocator, FollowsALinkedProjectFolder)
{
    TempFolder home;
    build(home, { "real", "/work/app", { { "a.json", chat_of("s") } } });
    std::filesystem::rename(home.path() / ".gemini/tmp/real", home.path() / "elsewhere");
    std::filesystem::create_directory_symlink(home.path() / "elsewhere", home.path() / ".gemini/tmp/link");
    auto found = find_gemini_latest_session(home.path(), "/work/app");
    ASSERT_TRUE(found) << found.error().text;
    EXPECT_EQ(*found, "s");
}

// Each chat's id equals its folder's name, so the answer can be compared with a folder name
// directly.
TEST(GeminiLocator, UsesTheFirstListedOfTwoFoldersWithTheSameMarker)
{
    TempFolder home;
    build(home, { "p1", "/work/app", { { "a.json", chat_of("p1") } } });
    build(home, { "p2", "/work/app", { { "a.json", chat_of("p2") } } });
    std::string first_listed;
    // The order of a directory listing is unspecified, so the test takes the first entry from the
    // file system instead of assuming "p1".
    for (auto const& entry : std::filesystem::directory_iterator(home.path() / ".gemini/tmp")) {
        first_listed = entry.path().filename().string();
        break;
    }
    auto found = find_gemini_latest_session(home.path(), "/work/app");
    ASSERT_TRUE(found) << found.error().text;
    EXPECT_EQ(*found, first_listed);
}

}
