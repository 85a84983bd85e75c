/*
 * Runs the workspace commands through the command table and compares the exact reply text, using
 * real files under a temporary home folder. Each test gets a fresh table, folder and event sink,
 * and SetUp registers the commands before the test body starts. Successes and errors both come
 * back from `call` as strings, so one comparison serves for either.
 */
#include "commands/commands.h"
#include "testing/fake_event_sink.h"
#include "testing/temp_folder.h"
#include "workspace/canvas_state_store.h"

namespace {

class WorkspaceCommandsTest : public testing::Test {
protected:
    // Declared first, so it is built before the table and the sink and destroyed after them. Its
    // home is what default_root is expected to answer.
    TempFolder m_folder { TempFolder::Home::Inside };
    CommandTable m_table;
    FakeEventSink m_events;

    void SetUp() override { register_workspace_commands(m_table, m_events); }

    // The reply as the page would see it: the JSON text, or "error: <text>".
    std::string call(std::string const& name, Json const& args, ConnectionId connection = 1)
    {
        // Only the connection number is set; it decides which sender's history parts a message
        // joins.
        CommandContext context;
        context.connection = connection;
        auto result = m_table.dispatch(name, args, context);
        return result ? result->dump() : "error: " + result.error().text;
    }
};

}

TEST_F(WorkspaceCommandsTest, FileCommandsAnswerTheDocumentedJson)
{
    std::string folder = m_folder / "listed";
    std::filesystem::create_directory(folder);
    auto file = folder + "/f";
    write_file(file, "abc");
    // A future time gives an age of 0, so the reply is exact.
    set_modification_time(file, ::time(nullptr) + 3600);

    // The limits sit around the file's 3 bytes: 2 is refused, 3 is enough, and -1 fails the
    // argument check. A null maxBytes counts as absent.
    struct CallCase {
        std::string name;
        Json args;
        std::string reply;
    };
    // A non-negative integer arrives from the page's text as unsigned, hence 2u.
    CallCase const cases[] = {
        { "list_dir", { { "path", folder } },
            R"([{"name":"f","path":")" + file + R"(","is_dir":false,"size":3,"modified":0}])" },
        { "read_file_text", { { "path", file } }, R"("abc")" },
        { "read_file_text", { { "path", file }, { "maxBytes", nullptr } }, R"("abc")" },
        { "read_file_text", { { "path", file }, { "maxBytes", 2u } },
            "error: File too large to preview (3 bytes)." },
        { "read_file_base64", { { "path", file }, { "maxBytes", 3u } }, R"("YWJj")" },
        { "read_file_base64", { { "path", file }, { "maxBytes", -1 } },
            "error: invalid args for command read_file_base64: maxBytes must be an integer from 0 to "
            "18446744073709551615" },
        { "default_root", nullptr, Json(m_folder.home()).dump() },
    };
    for (auto const& test : cases) {
        // The trace names the failing case, since all of them share one EXPECT line.
        SCOPED_TRACE(test.name + " " + test.args.dump());
        EXPECT_EQ(call(test.name, test.args), test.reply);
    }
}

TEST_F(WorkspaceCommandsTest, StateCommandsSaveLoadAndList)
{
    // A project that was never saved answers null, not an error.
    EXPECT_EQ(call("load_canvas_state", { { "projectPath", "/w/site" } }), "null");
    std::string const state = R"({"projectPath":"/w/site","lastUsed":5})";
    EXPECT_EQ(call("save_canvas_state", { { "projectPath", "/w/site" }, { "state", state } }), "null");
    // Dumping the text as a JSON string adds the outer quotes and escapes the inner ones, which is
    // how the stored document comes back.
    EXPECT_EQ(call("load_canvas_state", { { "projectPath", "/w/site" } }), Json(state).dump());
    // The document holds no name: "site" is the last part of /w/site. Its lastUsed is listed as
    // last_used.
    EXPECT_EQ(call("list_saved_projects", Json::object()), R"([{"path":"/w/site","name":"site","last_used":5}])");
    EXPECT_EQ(call("save_canvas_state", { { "projectPath", "/w/site" } }),
        "error: invalid args for command save_canvas_state: missing required key state");
}

TEST_F(WorkspaceCommandsTest, ADocumentThatCannotBeReadLeavesTheRestOfTheList)
{
    std::string const state = R"({"projectPath":"/w/site","lastUsed":5})";
    EXPECT_EQ(call("save_canvas_state", { { "projectPath", "/w/site" }, { "state", state } }), "null");
    // The folder is taken from the good document's own path, so the damaged file lands where the
    // listing looks.
    auto folder = std::filesystem::path(*canvas_state_path("/w/site")).parent_path();
    // The byte 0xC0 never occurs in valid UTF-8, so this document cannot be read even though its
    // braces and quotes match.
    write_file((folder / "damaged.json").string(), "{\"projectPath\":\"/\xC0\"}");
    EXPECT_EQ(call("list_saved_projects", Json::object()), R"([{"path":"/w/site","name":"site","last_used":5}])");
}

TEST_F(WorkspaceCommandsTest, AHistoryComesWholeOrInPartsPerConnection)
{
    auto save = [&](std::string const& text, std::optional<int> part, std::optional<int> parts, ConnectionId from) {
        // The numbers are added only when given, so a test can send both, neither or just one.
        Json args = { { "projectPath", "/w" }, { "history", text } };
        if (part)
            args["part"] = *part;
        if (parts)
            args["parts"] = *parts;
        return call("save_terminal_history", args, from);
    };
    auto load = [&] { return call("load_terminal_history", { { "projectPath", "/w" } }); };

    EXPECT_EQ(save("whole", std::nullopt, std::nullopt, 1), "null");
    EXPECT_EQ(load(), R"("whole")");

    // Two connections sending at once each gather their own parts; nothing
    // is saved before the last part.
    EXPECT_EQ(save("one-", 0, 3, 1), "null");
    EXPECT_EQ(save("other-", 0, 2, 2), "null");
    EXPECT_EQ(save("two-", 1, 3, 1), "null");
    // Connection 1 has sent two of three parts and connection 2 one of two, so the earlier history
    // still stands.
    EXPECT_EQ(load(), R"("whole")");
    EXPECT_EQ(save("three", 2, 3, 1), "null");
    EXPECT_EQ(load(), R"("one-two-three")");
    // Connection 1's finished save did not disturb connection 2's first part. Both write to
    // project /w, so the later save replaces the earlier one.
    EXPECT_EQ(save("half", 1, 2, 2), "null");
    EXPECT_EQ(load(), R"("other-half")");

    // A closed connection's parts are gone.
    EXPECT_EQ(save("a", 0, 2, 3), "null");
    // Part 0 goes with the connection, so part 1 sent under the same number has nothing to follow.
    m_events.close_connection(3);
    EXPECT_EQ(save("b", 1, 2, 3), "error: Terminal history part 1 of 2 came without the parts before it");
    EXPECT_EQ(save("b", 1, std::nullopt, 3),
        "error: invalid args for command save_terminal_history: part and parts go together");
    // None of the refused or abandoned parts changed the saved history.
    EXPECT_EQ(load(), R"("other-half")");
}

