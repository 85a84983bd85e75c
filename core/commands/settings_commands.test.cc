// The settings commands over a real file in a temporary config folder: the
// pages hear of every change through the watch, whoever made it, and a new
// terminal runs the shell the settings name.

#include "base/main_loop.h"
#include "commands/commands.h"
#include "settings/settings_file.h"
#include "testing/temp_folder.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Records what is broadcast and what a session sends its owner.
class RecordingSink final : public EventSink {
public:
    // Messages run together in one string, which is enough for a test that only searches it for a
    // marker.
    void send_to(ConnectionId, std::string message) override { sent += message; }
    // Parsed at once, so that tests compare JSON values and not their spelling.
    void broadcast(std::string_view event, std::string payload) override { broadcasts.emplace_back(event, Json::parse(payload)); }
    bool is_congested(ConnectionId) const override { return false; }
    bool acknowledges_output(ConnectionId) const override { return false; }
    // Kept so that a test can act out the closing of a connection by calling the observers itself.
    void on_connection_closed(std::function<void(ConnectionId)> observer) override { closed.push_back(std::move(observer)); }
    void on_congestion_changed(std::function<void(ConnectionId, bool)>) override { }

    std::string sent;
    std::vector<std::pair<std::string, Json>> broadcasts;
    std::vector<std::function<void(ConnectionId)>> closed;
};

class SettingsCommands : public testing::Test {
protected:
    SettingsCommands()
    {
        // Must come before the registration below, which looks up the settings path once and keeps
        // it.
        m_environment.set("XDG_CONFIG_HOME", (m_folder / "config").string());
        register_settings_commands(m_table, m_sink);
    }

    // Runs a command as connection 1, the same id the shell test later reports as closed.
    Result<Json> call(std::string const& command, Json args)
    {
        CommandContext context;
        context.connection = 1;
        context.events = &m_sink;
        return m_table.dispatch(command, args, context);
    }

    // `count` is the total since the fixture was made, not the number of new broadcasts: the first
    // change waits for 1, the second for 2.
    bool wait_for_broadcasts(std::size_t count)
    {
        return run_main_loop_until([&] { return m_sink.broadcasts.size() >= count; }, 10s);
    }

    // Members are destroyed in reverse order: the table with its handlers goes first, then the
    // sink they refer to, and the folder last.
    TempFolder m_folder { TempFolder::Home::Inside };
    ScopedEnvironment m_environment;
    std::string m_file = (m_folder / "config" / "loomdeck" / "settings.json").string();
    RecordingSink m_sink; // Before the table, whose handlers use it.
    CommandTable m_table;
};

TEST_F(SettingsCommands, EveryChangeReachesThePagesThroughTheWatchWhoeverMadeIt)
{
    auto read = call("get_settings", Json::object());
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ((*read)["settings"]["terminal.fontSize"], 13);
    EXPECT_EQ((*read)["path"], m_file);

    auto changed = call("set_setting", { { "key", "terminal.fontSize" }, { "value", 18 } });
    ASSERT_TRUE(changed) << changed.error().text;
    EXPECT_EQ((*changed)["settings"]["terminal.fontSize"], 18);
    // The command's reply does not wait for the broadcast, which arrives only while the main loop
    // runs.
    ASSERT_TRUE(wait_for_broadcasts(1));
    EXPECT_EQ(m_sink.broadcasts.back().first, "settings:changed");
    EXPECT_EQ(m_sink.broadcasts.back().second, *changed);

    auto refused = call("set_setting", { { "key", "theme" }, { "value", "blue" } });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "theme must be one of system, dark, light");

    // `tessaloom ctl settings set` writes the file itself.
    ASSERT_TRUE(change_setting(m_file, "theme", "light"));
    ASSERT_TRUE(wait_for_broadcasts(2));
    EXPECT_EQ(m_sink.broadcasts.back().second["settings"]["theme"], "light");

    // Text that is not JSON still yields a full reply: it carries "error", and the theme, "light"
    // a moment ago, is back at "system".
    m_folder.write("config/loomdeck/settings.json", "{ nope");
    ASSERT_TRUE(run_main_loop_until([&] { return m_sink.broadcasts.back().second.contains("error"); }, 10s));
    EXPECT_EQ(m_sink.broadcasts.back().second["settings"]["theme"], "system");
    // One save, however many events the folder reports for it, is one broadcast.
    auto count = m_sink.broadcasts.size();
    // The condition is never true, so the loop runs for the whole 300 ms and gives late folder
    // events the time to show up as an extra broadcast.
    run_main_loop_until([] { return false; }, 300ms);
    EXPECT_EQ(m_sink.broadcasts.size(), count);
}

TEST_F(SettingsCommands, ANewTerminalRunsTheShellTheSettingsName)
{
    register_session_commands(m_table, m_sink, { .detach_grace = 0ms });
    // The script prints its marker and then becomes /bin/sh, so the session is still running when
    // close_session is called.
    auto shell = m_folder.write("bin/my-shell", "#!/bin/sh\necho SHELL-FROM-SETTINGS\nexec /bin/sh\n");
    // The script has to be executable to be started as a shell.
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    ASSERT_TRUE(call("set_setting", { { "key", "terminal.shell" }, { "value", shell.string() } }));

    // No "shell" argument is given, which leaves the choice to the settings.
    auto created = call("create_session", Json::object());
    ASSERT_TRUE(created) << created.error().text;
    EXPECT_TRUE(run_main_loop_until([&] { return m_sink.sent.find("SHELL-FROM-SETTINGS") != std::string::npos; }, 20s));
    ASSERT_TRUE(call("close_session", { { "id", (*created)["id"] } }));
    // Tells each registered observer that connection 1 has closed, while the table and the sink
    // still exist.
    for (auto const& closed : m_sink.closed)
        closed(1);
}

}
