/*
 * Runs real shells through the registry and checks what reaches its observer. The fixture's
 * observer files every report under its session id, and the tests type into a shell, turn the main
 * loop until the expected report arrives, then compare the whole recorded list, so that a
 * duplicate fails as well as a loss. The last two tests need no session and feed fixed values to
 * the decoding functions.
 */
#include "testing/session_test_fixture.h"

#include <csignal>
#include <sys/wait.h>

namespace {

class SessionObserverTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // Set before any session is created, because the registry installs its exit callback and
        // starts its foreground timer during creation.
        m_state->set_observer(SessionObserver {
            [this](ConnectionId owner, std::string const& id, ForegroundProcess const& process) {
                EXPECT_EQ(owner, OWNER);
                m_processes[id].push_back(process);
            },
            [this](ConnectionId owner, std::string const& id, ShellExit const& exit) {
                EXPECT_EQ(owner, OWNER);
                m_exits[id].push_back(exit);
            },
        });
    }

    bool wait_for_foreground(std::string const& id, std::string const& name)
    {
        // Only the newest report counts, so an earlier "sh" cannot satisfy the wait that follows
        // "sleep".
        return run_main_loop_until(
            [&] { return !m_processes[id].empty() && m_processes[id].back().name == name; }, 20s);
    }

    std::map<std::string, std::vector<ForegroundProcess>> m_processes;
    std::map<std::string, std::vector<ShellExit>> m_exits;
};

TEST_F(SessionObserverTest, ReportsEachChangeOfTheForegroundProgramOnce)
{
    auto id = create();
    ASSERT_TRUE(wait_for_foreground(id, "sh"));
    EXPECT_EQ(m_processes[id].front().pid, *m_state->pid_of(id));

    // A script that runs the program: the script's shell leads the
    // terminal's foreground group, and the program is its child there.
    write_text_file(m_folder / "run-agent", "#!/bin/sh\nsleep 31\necho after\n", true);
    write(id, (m_folder / "run-agent").string() + "\n");
    ASSERT_TRUE(wait_for_foreground(id, "sleep"));
    EXPECT_EQ(m_processes[id].back().command, "sleep 31");

    write(id, "\x03"); // Ctrl-C ends it; the shell takes the terminal back.
    ASSERT_TRUE(wait_for_foreground(id, "sh"));
    // sh, sleep, sh: polling the unchanged terminal reported nothing more.
    ASSERT_EQ(m_processes[id].size(), 3u);
}

TEST_F(SessionObserverTest, ReportsHowTheShellEnded)
{
    struct Case {
        char const* input;
        ShellExit expected;
    } const cases[] = {
        { "exit 3\n", { 3, std::nullopt } },
        { "exit\n", { 0, std::nullopt } },
        { "kill -KILL $$\n", { std::nullopt, SIGKILL } }, // An interactive shell ignores SIGTERM.
    };
    for (auto const& test : cases) {
        auto id = create();
        ASSERT_TRUE(wait_for_foreground(id, "sh"));
        write(id, test.input);
        ASSERT_TRUE(run_main_loop_until([&] { return !m_exits[id].empty(); }, 20s)) << test.input;
        EXPECT_EQ(m_exits[id], std::vector<ShellExit> { test.expected }) << test.input;
    }
}

TEST_F(SessionObserverTest, AClosedSessionReportsNoExit)
{
    auto id = create();
    ASSERT_TRUE(wait_for_foreground(id, "sh"));
    ASSERT_TRUE(m_state->close_session(id));
    // Waits until the child is reaped, so an exit report would have had its chance to arrive
    // before the list is checked.
    ASSERT_TRUE(run_main_loop_until([&] { return m_state->ending_child_count() == 0; }, 10s));
    EXPECT_TRUE(m_exits[id].empty());
}

TEST(ShellExitFromWaitStatus, DecodesCodesAndSignals)
{
    EXPECT_EQ(shell_exit_from_wait_status(0), (ShellExit { 0, std::nullopt }));
    // The exit code sits in the second byte: 2 << 8 is 512 and decodes to code 2, while a bare
    // signal number in the low bits means killed.
    EXPECT_EQ(shell_exit_from_wait_status(2 << 8), (ShellExit { 2, std::nullopt }));
    EXPECT_EQ(shell_exit_from_wait_status(SIGKILL), (ShellExit { std::nullopt, SIGKILL }));
}

TEST(CommandLineText, JoinsTheArgumentsWithBlanks)
{
    // The length is explicit because the text contains NULs: 4 + 1 + 15 + 1 + 8 = 29 bytes,
    // leaving out the final NUL.
    EXPECT_EQ(command_line_text(std::string("node\0/usr/bin/claude\0--resume\0", 29)), "node /usr/bin/claude --resume");
    EXPECT_EQ(command_line_text(""), "");
}

}
