/*
 * Checks the limiter twice: directly, with made-up time points so that nothing has to sleep, and
 * through the registered "window:notify" command, which reads the real clock. The command runs
 * against a window that only records, so the notices shown and the refusals can be counted against
 * each other.
 */
#include "commands/notice_rate_limit.h"
#include "bridge/command_table.h"
#include "commands/commands.h"
#include "commands/desktop_window.h"
#include "testing/fake_event_sink.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = NoticeRateLimit::Clock;

TEST(NoticeRateLimit, AllowsABurstThenOneNoticePerRefillForEachTerminal)
{
    NoticeRateLimit limit;
    auto start = Clock::time_point(1000s);
    int shown = 0;
    // All the calls carry the same instant, so nothing refills between them and just the burst
    // passes.
    for (int i = 0; i < 302; ++i)
        shown += limit.allow("w-1", start);
    EXPECT_EQ(shown, NoticeRateLimit::BURST);
    // Another terminal has its own allowance.
    EXPECT_TRUE(limit.allow("w-2", start));

    // The refused call still banks its 0.9999 of a notice; the last millisecond brings it to 1,
    // which the next call spends.
    EXPECT_FALSE(limit.allow("w-1", start + NoticeRateLimit::REFILL - 1ms));
    EXPECT_TRUE(limit.allow("w-1", start + NoticeRateLimit::REFILL));
    EXPECT_FALSE(limit.allow("w-1", start + NoticeRateLimit::REFILL));
    // A long quiet time gives back the burst, never more.
    auto later = start + 100 * NoticeRateLimit::REFILL;
    for (int i = 0; i < NoticeRateLimit::BURST; ++i)
        EXPECT_TRUE(limit.allow("w-1", later)) << i;
    EXPECT_FALSE(limit.allow("w-1", later));
}

TEST(NoticeRateLimit, MadeUpTerminalIdsNeitherGrowItNorFreeABusyTerminal)
{
    NoticeRateLimit limit;
    auto now = Clock::time_point(1000s);
    for (int i = 0; i < NoticeRateLimit::BURST; ++i)
        ASSERT_TRUE(limit.allow("busy", now));
    // Each made-up id let in has spent one notice and stands at 2, so none is whole and none can
    // be forgotten. The map stops at "busy" and 511 others; the rest are refused.
    for (std::size_t i = 0; i < 4 * NoticeRateLimit::MAX_TERMINALS; ++i)
        limit.allow("made-up-" + std::to_string(i), now + 1s);
    EXPECT_LE(limit.terminal_count(), NoticeRateLimit::MAX_TERMINALS);
    EXPECT_FALSE(limit.allow("busy", now + 2s)) << "the flood gave a busy terminal its burst back";
    // Once the made-up ones have rested they are forgotten and make room.
    auto rested = now + 1s + NoticeRateLimit::BURST * NoticeRateLimit::REFILL;
    // By now, 31 s after its burst, "busy" is whole again too, so the full map empties before
    // "new" goes in.
    EXPECT_TRUE(limit.allow("new", rested));
    EXPECT_LE(limit.terminal_count(), 2u);
    EXPECT_EQ(notice_rate_limit_text("w-1"), "too many notifications from terminal w-1: at most 3 at once, then one every 10 s");
}

// A window that only counts the notices it is asked to show.
class CountingWindow final : public DesktopWindow {
public:
    void start_drag() override { }
    void toggle_maximized() override { }
    void minimize() override { }
    void close() override { }
    void set_primary_selection(std::string const&) override { }
    Result<KeyGrabber*> key_grabber() override { return Error { "none" }; }
    Status notify_terminal(std::string const& terminal_id, std::string const&, std::string const&) override
    {
        shown.push_back(terminal_id);
        return ok();
    }
    void on_terminal_notice_activated(std::function<void(std::string const&)>) override { }

    std::vector<std::string> shown;
};

TEST(NoticeRateLimit, HoldsBackAFloodOfNotifyCommands)
{
    // The limit lives in the registered handler, so a new table starts with a fresh allowance.
    CommandTable table;
    FakeEventSink events;
    CountingWindow window;
    register_notification_commands(table, events, &window);
    CommandContext context;
    int refused = 0;
    // The loop has to end within one REFILL, 10 s of real time, for the counts below to hold.
    for (int i = 0; i < 302; ++i) {
        auto answer = table.dispatch("window:notify", { { "terminalId", "w-1" }, { "title", "t" }, { "body", "b" } }, context);
        if (!answer) {
            EXPECT_EQ(answer.error().text, notice_rate_limit_text("w-1"));
            ++refused;
        }
    }
    EXPECT_EQ(window.shown.size(), std::size_t(NoticeRateLimit::BURST));
    EXPECT_EQ(refused, 302 - NoticeRateLimit::BURST);
}

}
