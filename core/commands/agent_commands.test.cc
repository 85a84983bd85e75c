/*
 * Runs the agent commands through a CommandTable filled by register_agent_commands, so argument
 * checks, home lookup, locators and JSON conversion are tested together. HOME is set through
 * ScopedEnvironment, and a TempFolder stands in for the home folder where files are needed. The
 * tests go from an unusable home to an empty one, then to one with session records, and end with
 * arguments of the wrong shape.
 */
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"
#include "commands/commands.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

CommandTable agent_table()
{
    CommandTable table;
    register_agent_commands(table);
    return table;
}

// Builds a new table for each call and passes an empty context, so no table state carries over
// from one call to the next.
Result<Json> call(std::string const& command, Json const& args)
{
    return agent_table().dispatch(command, args, {});
}

struct CommandCall {
    char const* command;
    Json args;
};

// Holds one valid call for each row that register_agent_commands adds, with the optional limits
// left out. A new command is covered by the loops below only once it is listed here.
std::vector<CommandCall> const seven_commands = {
    { "get_claude_latest_session", { { "projectPath", "/work/app" } } },
    { "get_claude_latest_session_after", { { "projectPath", "/work/app" }, { "minTsMs", 0 } } },
    { "get_codex_threads_after", { { "cwd", "/work/app" }, { "minTsMs", 0 } } },
    { "get_codex_latest_session", Json::object() },
    { "get_codex_recent_sessions", Json::object() },
    { "get_gemini_latest_session", { { "projectPath", "/work/app" } } },
    { "get_gemini_latest_session_after", { { "projectPath", "/work/app" }, { "minTsMs", 0 } } },
};

TEST(AgentCommands, FailWithoutHome)
{
    ScopedEnvironment home;
    home.unset("HOME");
    // The arguments are all valid, so the missing HOME is what has to cause the error.
    for (auto const& c : seven_commands) {
        auto answer = call(c.command, c.args);
        ASSERT_FALSE(answer) << c.command;
        EXPECT_EQ(answer.error().text, "environment variable not found") << c.command;
    }
}

TEST(AgentCommands, NameAHomeThatIsNotText)
{
    ScopedEnvironment home;
    // The byte 0xFF never occurs in UTF-8. The expected message spells it as the four characters
    // \xFF instead of repeating the raw byte.
    home.set("HOME", "/home/\xFFuser");
    for (auto const& c : seven_commands) {
        auto answer = call(c.command, c.args);
        ASSERT_FALSE(answer) << c.command;
        EXPECT_EQ(answer.error().text, "environment variable was not valid unicode: \"/home/\\xFFuser\"") << c.command;
    }
}

TEST(AgentCommands, AnswerNothingFromAnEmptyHome)
{
    TempFolder folder;
    ScopedEnvironment home;
    home.set("HOME", folder.path());
    for (auto const& c : seven_commands) {
        auto answer = call(c.command, c.args);
        ASSERT_TRUE(answer) << c.command << ": " << answer.error().text;
        // The kind of empty answer is read off the command's name: "threads" and "recent" mean a
        // list, anything else a single id or null. A new list command without either word would be
        // compared with null.
        bool is_list = std::string_view(c.command).find("threads") != std::string_view::npos
            || std::string_view(c.command).find("recent") != std::string_view::npos;
        EXPECT_EQ(*answer, is_list ? Json::array() : Json(nullptr)) << c.command;
    }
}

TEST(AgentCommands, AnswerRecordsWithTheirKeysInOrder)
{
    TempFolder folder;
    ScopedEnvironment home;
    home.set("HOME", folder.path());
    // Codex counts in seconds and Claude in milliseconds, so both lines name the same moment. The
    // .codex folder must exist before sqlite3_open below, which creates a database file but no
    // folders.
    folder.write(".codex/history.jsonl", "{\"ts\":1700000000,\"session_id\":\"h1\",\"text\":\"x\"}\n");
    folder.write(".claude/history.jsonl", "{\"project\":\"/work/app\",\"sessionId\":\"c1\",\"timestamp\":1700000000000}\n");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder.path() / ".codex/state_5.sqlite").c_str(), &db), SQLITE_OK);
        // EXPECT lets the test go on after a failure, so sqlite3_close is still reached; an ASSERT
        // would return first and leave the database open.
        EXPECT_EQ(sqlite3_exec(db,
                      "CREATE TABLE threads (created_at INTEGER, cwd TEXT, id TEXT);"
                      "INSERT INTO threads VALUES (1700000000, '/work/app', 't1');",
                      nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }

    // The bound lies 999 ms after the thread's created_at, yet the thread is expected:
    // 1700000000999 ms counts as second 1700000000. The null limit is accepted like a missing one.
    auto threads = call("get_codex_threads_after", { { "cwd", "/work/app" }, { "minTsMs", 1700000000999 }, { "limit", nullptr } });
    ASSERT_TRUE(threads) << threads.error().text;
    EXPECT_EQ(threads->dump(), R"([{"session_id":"t1","created_at":1700000000,"cwd":"/work/app"}])");

    auto recent = call("get_codex_recent_sessions", { { "limit", 5u } });
    ASSERT_TRUE(recent) << recent.error().text;
    EXPECT_EQ(recent->dump(), R"([{"session_id":"h1","ts":1700000000}])");

    // A command without parameters also accepts null in place of an argument object.
    auto latest = call("get_codex_latest_session", nullptr);
    ASSERT_TRUE(latest) << latest.error().text;
    EXPECT_EQ(latest->dump(), R"("h1")");

    // The trailing slash must not keep the path from matching "/work/app", and a timestamp equal
    // to minTsMs still counts.
    auto claude = call("get_claude_latest_session_after", { { "projectPath", "/work/app/" }, { "minTsMs", 1700000000000 } });
    ASSERT_TRUE(claude) << claude.error().text;
    EXPECT_EQ(claude->dump(), R"("c1")");
}

struct RejectedCase {
    char const* command;
    Json args;
    char const* error;
};

TEST(AgentCommands, RejectArgumentsOfTheWrongType)
{
    // No test home is set up, since these calls must fail on their arguments whatever HOME holds.
    // A fraction is refused, not rounded; -1 and "5" get the same words for an unsigned limit; and
    // project_path does not pass for projectPath.
    RejectedCase const cases[] = {
        { "get_claude_latest_session_after", { { "projectPath", "/w" }, { "minTsMs", 1.5 } },
            "invalid args for command get_claude_latest_session_after: minTsMs must be an integer from -9223372036854775808 to "
            "9223372036854775807" },
        { "get_gemini_latest_session_after", { { "projectPath", "/w" } },
            "invalid args for command get_gemini_latest_session_after: missing required key minTsMs" },
        { "get_codex_threads_after", { { "cwd", "/w" }, { "minTsMs", 0 }, { "limit", -1 } },
            "invalid args for command get_codex_threads_after: limit must be an integer from 0 to 18446744073709551615" },
        { "get_codex_recent_sessions", { { "limit", "5" } },
            "invalid args for command get_codex_recent_sessions: limit must be an integer from 0 to 18446744073709551615" },
        { "get_claude_latest_session", { { "project_path", "/w" } },
            "invalid args for command get_claude_latest_session: missing required key projectPath" },
    };
    for (auto const& c : cases) {
        auto answer = call(c.command, c.args);
        ASSERT_FALSE(answer) << c.command;
        EXPECT_EQ(answer.error().text, c.error);
    }
}

}
