/*
 * Checks how sessions end, using real shells: a child that ignores hangup, a shell that exits by
 * itself, closing by owner, and many create and close cycles. Endings finish on the main loop, so
 * the tests run it until a condition holds instead of checking at once.
 */
#include "testing/session_test_fixture.h"

namespace {

using SessionLifecycle = SessionFixture;

std::string command_name(pid_t pid)
{
    auto name = read_text_file("/proc/" + std::to_string(pid) + "/comm");
    return name.substr(0, name.find('\n'));
}

TEST_F(SessionLifecycle, AChildThatIgnoresHangupIsKilledAfterTheChecks)
{
    auto id = create();
    auto pid = *m_state->pid_of(id);
    // An ignored signal stays ignored across exec, so sleep inherits the trap, and exec keeps the
    // pid being watched.
    write(id, "trap '' HUP; exec sleep 1000\n");
    // Once the name has changed, the trap is surely set; closing earlier could end the shell by
    // SIGHUP.
    ASSERT_TRUE(run_main_loop_until([&] { return command_name(pid) == "sleep"; }, 20s));

    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_state->close_session(id));
    EXPECT_TRUE(process_exists(pid)) << "SIGHUP alone does not end it";
    EXPECT_EQ(m_state->ending_child_count(), 1u);
    ASSERT_TRUE(run_main_loop_until([&] { return !process_exists(pid); }, 10s)) << "never killed";
    RecordProperty("killed_after_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    EXPECT_EQ(m_state->ending_child_count(), 0u);
}

TEST_F(SessionLifecycle, AShellThatExitedStaysRegisteredWithoutAZombie)
{
    auto id = create();
    auto pid = *m_state->pid_of(id);
    write(id, "exit\n");
    ASSERT_TRUE(run_main_loop_until([&] { return !process_exists(pid); }, 20s)) << "the exited shell was not reaped";
    // Writing into a terminal whose program is gone either does nothing or
    // answers why; it is never "session not found".
    auto written = m_state->write_session(id, "echo nobody\n");
    // Both outcomes are accepted, as the terminal may or may not still take the bytes.
    if (!written) {
        EXPECT_NE(written.error().text, "session not found");
    }
    EXPECT_TRUE(m_state->resize_session(id, 80, 24));
    EXPECT_TRUE(m_state->close_session(id));
}

TEST_F(SessionLifecycle, ClosingTheOwnersSessionsLeavesOthersRunning)
{
    auto mine = create();
    auto other_owner = m_state->create_session(OWNER + 1, std::string("/bin/sh"), std::nullopt);
    ASSERT_TRUE(other_owner);
    m_created.push_back(*other_owner);

    m_state->close_sessions_of(OWNER);
    EXPECT_EQ(m_state->write_session(mine, "x").error().text, "session not found");
    // The terminal echoes the typed line, but "still-49" appears only once the shell has worked
    // out the sum.
    write(*other_owner, "echo still-$((7*7))\n");
    EXPECT_TRUE(wait_for_output(*other_owner, "still-49"));
}

struct ProcessCounts {
    std::size_t descriptors;
    std::size_t threads;
    std::size_t children;
    bool operator==(ProcessCounts const&) const = default;
};

ProcessCounts process_counts()
{
    return { count_entries("/proc/self/fd"), count_entries("/proc/self/task"), child_processes().size() };
}

std::ostream& operator<<(std::ostream& out, ProcessCounts const& counts)
{
    return out << counts.descriptors << " descriptors, " << counts.threads << " threads, " << counts.children << " children";
}

TEST_F(SessionLifecycle, CreateCloseCyclesLeakNoDescriptorThreadOrChild)
{
    // ASSERT inside a lambda returns from the lambda only, so a failed cycle is recorded and the
    // test goes on.
    auto cycle = [&](bool wait_for_prompt) {
        auto id = m_state->create_session(OWNER, std::string("/bin/sh"), std::nullopt);
        ASSERT_TRUE(id) << id.error().text;
        if (wait_for_prompt) {
            write(*id, "echo up-$((8*8))\n");
            ASSERT_TRUE(wait_for_output(*id, "up-64"));
        }
        ASSERT_TRUE(m_state->close_session(*id));
    };
    auto settled = [&] { return m_state->ending_child_count() == 0; };
    // One full cycle comes before the baseline, so anything set up once on first use is not
    // counted as a leak.
    cycle(true);
    ASSERT_TRUE(run_main_loop_until(settled, 10s));
    auto before = process_counts();

    // Cycles 0, 20, 40 and so on up to 180 wait for the shell to answer; the other 190 close it
    // without waiting, possibly while it is still starting.
    for (int i = 0; i < 200; ++i)
        cycle(i % 20 == 0);
    // Exact equality is required, so even one descriptor left over from 200 cycles fails the test.
    ASSERT_TRUE(run_main_loop_until([&] { return settled() && process_counts() == before; }, 20s))
        << "before: " << before << "; after: " << process_counts();
}

}
