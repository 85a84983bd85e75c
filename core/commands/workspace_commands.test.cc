#include "commands/commands.h"
#include "testing/temp_folder.h"
#include "workspace/canvas_state_store.h"

namespace {

class WorkspaceCommandsTest : public testing::Test {
protected:
    TempFolder m_folder { TempFolder::Home::Inside };
    CommandTable m_table;

    void SetUp() override { register_workspace_commands(m_table); }

    // The reply as the page would see it: the JSON text, or "error: <text>".
    std::string call(std::string const& name, Json const& args)
    {
        auto result = m_table.dispatch(name, args, CommandContext {});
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
        SCOPED_TRACE(test.name + " " + test.args.dump());
        EXPECT_EQ(call(test.name, test.args), test.reply);
    }
}

TEST_F(WorkspaceCommandsTest, StateCommandsSaveLoadAndList)
{
    EXPECT_EQ(call("load_canvas_state", { { "projectPath", "/w/site" } }), "null");
    std::string const state = R"({"projectPath":"/w/site","lastUsed":5})";
    EXPECT_EQ(call("save_canvas_state", { { "projectPath", "/w/site" }, { "state", state } }), "null");
    EXPECT_EQ(call("load_canvas_state", { { "projectPath", "/w/site" } }), Json(state).dump());
    EXPECT_EQ(call("list_saved_projects", Json::object()), R"([{"path":"/w/site","name":"site","last_used":5}])");
    EXPECT_EQ(call("save_canvas_state", { { "projectPath", "/w/site" } }),
        "error: invalid args for command save_canvas_state: missing required key state");
}

TEST_F(WorkspaceCommandsTest, ADocumentThatCannotBeReadLeavesTheRestOfTheList)
{
    std::string const state = R"({"projectPath":"/w/site","lastUsed":5})";
    EXPECT_EQ(call("save_canvas_state", { { "projectPath", "/w/site" }, { "state", state } }), "null");
    auto folder = std::filesystem::path(*canvas_state_path("/w/site")).parent_path();
    write_file((folder / "damaged.json").string(), "{\"projectPath\":\"/\xC0\"}");
    EXPECT_EQ(call("list_saved_projects", Json::object()), R"([{"path":"/w/site","name":"site","last_used":5}])");
}
