/*
 * Drives AckWindow through tables of steps and cases and compares its state with values worked out
 * by hand. The first table replays sequences of sends, acknowledgements and pacing changes on one
 * window, because a hold depends on what came before. The two tests after it use a fresh window
 * for each case: one for a client that takes over with a replay, one for the room a session has
 * beside its page's other sessions.
 */
#include "sessions/ack_window.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t HIGH = AckWindow::HIGH_BYTES;
constexpr std::uint64_t LOW = AckWindow::LOW_BYTES;

enum class Op { Sent, Acknowledged, Pacing };

// One call on the window and the state expected right after it.
struct Step {
    Op op;
    std::uint64_t value; // Bytes sent, the acknowledged offset, or the pacing.
    bool holding;        // Expected afterwards.
    std::uint64_t unacknowledged;
    // Compared only for acknowledgements and pacing changes; a step that sends has no such answer.
    bool resumed = false; // Expected answer of an acknowledgement or a pacing change.
};

struct Case {
    std::string name;
    OutputPacing pacing;
    std::vector<Step> steps;
};

// A step carries its value as a plain number, so a pacing is stored as one and cast back when the
// step runs.
constexpr auto PACED = static_cast<std::uint64_t>(OutputPacing::Acknowledged);
constexpr auto UNPACED = static_cast<std::uint64_t>(OutputPacing::SocketQueue);

class AckWindowSteps : public testing::TestWithParam<Case> { };

TEST_P(AckWindowSteps, FollowsTheMarks)
{
    AckWindow window(GetParam().pacing);
    // Summed here apart from the window, so that its offsets are checked against an independent
    // count.
    std::uint64_t sent = 0;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        auto const& step = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (step.op) {
        case Op::Sent:
            sent += step.value;
            EXPECT_EQ(window.record_sent(step.value), sent) << "the end offset of what went out";
            break;
        case Op::Acknowledged:
            EXPECT_EQ(window.record_acknowledged(step.value), step.resumed);
            break;
        case Op::Pacing:
            EXPECT_EQ(window.set_pacing(static_cast<OutputPacing>(step.value)), step.resumed);
            break;
        }
        // Checked after every step and not just at the end, so a hold that starts or ends a step
        // too early shows up with that step's number.
        EXPECT_EQ(window.is_holding(), step.holding);
        EXPECT_EQ(window.unacknowledged_bytes(), step.unacknowledged);
        EXPECT_EQ(window.sent_offset(), sent);
    }
}

// The cases sit on both sides of each mark. With HIGH at 524288 and LOW at 262144, acknowledging
// 262143 leaves 262145 and the hold stays; acknowledging one byte more leaves exactly LOW and ends
// it. A later acknowledgement answers false, since there is no hold left to end.
INSTANTIATE_TEST_SUITE_P(Table, AckWindowSteps,
    testing::Values(
        Case { "below the high mark nothing holds", OutputPacing::Acknowledged,
            { { Op::Sent, HIGH - 1, false, HIGH - 1 }, { Op::Acknowledged, 10, false, HIGH - 11 } } },
        Case { "reaching the high mark holds", OutputPacing::Acknowledged,
            { { Op::Sent, HIGH - 1, false, HIGH - 1 }, { Op::Sent, 1, true, HIGH } } },
        Case { "one read past the high mark holds", OutputPacing::Acknowledged,
            { { Op::Sent, HIGH - 100, false, HIGH - 100 }, { Op::Sent, 8192, true, HIGH - 100 + 8192 } } },
        Case { "an acknowledgement above the low mark keeps holding", OutputPacing::Acknowledged,
            { { Op::Sent, HIGH, true, HIGH }, { Op::Acknowledged, HIGH - LOW - 1, true, LOW + 1 } } },
        Case { "reaching the low mark resumes, once", OutputPacing::Acknowledged,
            { { Op::Sent, HIGH, true, HIGH }, { Op::Acknowledged, HIGH - LOW, false, LOW, true },
                { Op::Acknowledged, HIGH, false, 0, false } } },
        Case { "between the marks after a hold, reading goes on until the high mark", OutputPacing::Acknowledged,
            { { Op::Sent, HIGH, true, HIGH }, { Op::Acknowledged, HIGH, false, 0, true }, { Op::Sent, HIGH - 1, false, HIGH - 1 },
                { Op::Sent, 1, true, HIGH } } },
        Case { "an acknowledgement beyond what was sent counts as all of it", OutputPacing::Acknowledged,
            { { Op::Sent, HIGH, true, HIGH }, { Op::Acknowledged, 10 * HIGH, false, 0, true } } },
        Case { "an older acknowledgement changes nothing", OutputPacing::Acknowledged,
            { { Op::Sent, HIGH, true, HIGH }, { Op::Acknowledged, HIGH - LOW - 1, true, LOW + 1 },
                { Op::Acknowledged, 5, true, LOW + 1 } } },
        Case { "a client that does not acknowledge is never held", OutputPacing::SocketQueue,
            { { Op::Sent, 4 * HIGH, false, 0 }, { Op::Acknowledged, HIGH, false, 0 } } },
        // The page's window closed with output unacknowledged, and a client
        // that does not acknowledge takes the session over: it must not stay held.
        Case { "a hold ends when the acknowledging client is gone", OutputPacing::Acknowledged,
            { { Op::Sent, HIGH + 5, true, HIGH + 5 }, { Op::Pacing, UNPACED, false, 0, true }, { Op::Sent, HIGH, false, 0 } } },
        // A client that reattaches and acknowledges starts from what was sent.
        Case { "a new acknowledging client starts with nothing unacknowledged", OutputPacing::Acknowledged,
            { { Op::Sent, HIGH + 5, true, HIGH + 5 }, { Op::Pacing, PACED, false, 0, true }, { Op::Sent, HIGH - 1, false, HIGH - 1 } } }),
    [](testing::TestParamInfo<Case> const& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must
        // differ from each other. "resumes, once" becomes "resumes__once", the comma and the space
        // giving one underscore each. The cast is there because isalnum is undefined for negative
        // values.
        std::string name;
        for (char c : info.param.name)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}

TEST(AckWindow, ANewClientThatIsSentRecentOutputAgainMustAcknowledgeItFirst)
{
    struct Case {
        std::string name;
        std::uint64_t sent;
        std::optional<std::uint64_t> resent_from;
        OutputPacing pacing;
        bool holding;
        std::uint64_t unacknowledged;
    };
    // A replay counts from its start to the end of what was sent: 3 * HIGH sent and resent from
    // HIGH leaves 2 * HIGH, which holds. A start beyond the sent offset is ignored, as is any
    // start for a client that does not acknowledge.
    for (auto const& c : std::vector<Case> {
             { "a replay above the high mark holds", 3 * HIGH, HIGH, OutputPacing::Acknowledged, true, 2 * HIGH },
             { "a short replay does not", 3 * HIGH, 3 * HIGH - 10, OutputPacing::Acknowledged, false, 10 },
             { "no replay: everything so far counts as taken", 3 * HIGH, std::nullopt, OutputPacing::Acknowledged, false, 0 },
             { "a replay start beyond what was sent counts as nothing", HIGH, 5 * HIGH, OutputPacing::Acknowledged, false, 0 },
             { "a client that does not acknowledge is never held", 3 * HIGH, 0, OutputPacing::SocketQueue, false, 0 },
         }) {
        SCOPED_TRACE(c.name);
        AckWindow window(OutputPacing::Acknowledged);
        window.record_sent(c.sent); // Holds: nobody acknowledged it.
        // Each case sends at least HIGH, so the window holds before the change. The answer is
        // therefore true exactly when it no longer holds afterwards.
        EXPECT_EQ(window.set_pacing(c.pacing, c.resent_from), !c.holding);
        EXPECT_EQ(window.is_holding(), c.holding);
        EXPECT_EQ(window.unacknowledged_bytes(), c.unacknowledged);
    }
    // Acknowledging the replay ends the hold as usual.
    AckWindow window(OutputPacing::SocketQueue);
    // Without acknowledgements all of this counts as taken at once. The change of pacing then
    // moves the acknowledged offset back to 0, so 3 * HIGH wait and the window holds.
    window.record_sent(3 * HIGH);
    window.set_pacing(OutputPacing::Acknowledged, 0);
    // Leaves exactly LOW unacknowledged, the largest amount at which a hold ends.
    EXPECT_TRUE(window.record_acknowledged(3 * HIGH - LOW));
}

TEST(AckWindow, ASessionReadsWithinItsOwnWindowAndItsPagesButAnEchoAlwaysHasRoom)
{
    constexpr std::uint64_t PAGE = AckWindow::PAGE_BYTES;
    constexpr std::uint64_t SMALL = AckWindow::SMALL_BYTES;
    struct Case {
        std::string name;
        OutputPacing pacing;
        std::uint64_t own_unacknowledged;
        std::uint64_t page_unacknowledged; // Every session of the page, this one's included.
        std::uint64_t room;
    };
    // The room is the smaller of the session's own and the page's, with the small room as a floor
    // under the page's. A session with 1000 bytes out on a full page gets 16384 - 1000 = 15384.
    // One with 48 KiB out is past its small room and gets 0. At HIGH the session's own hold gives
    // 0, though the page has 512 KiB left.
    for (auto const& c : std::vector<Case> {
             { "an idle page: the session's own window", OutputPacing::Acknowledged, 0, 0, HIGH },
             { "the page's room is smaller than the session's", OutputPacing::Acknowledged, 0, PAGE - 100 * 1024, 100 * 1024 },
             { "the session's room is smaller than the page's", OutputPacing::Acknowledged, HIGH - 10, HIGH - 10, 10 },
             { "a full page still lets an idle session echo", OutputPacing::Acknowledged, 0, PAGE, SMALL },
             { "a full page: a session with a little out has the rest of its small room", OutputPacing::Acknowledged, 1000, PAGE + 1000, SMALL - 1000 },
             { "a full page holds a session past its small room", OutputPacing::Acknowledged, SMALL, PAGE, 0 },
             { "a page past its window, as after a replay", OutputPacing::Acknowledged, 3 * SMALL, 2 * PAGE, 0 },
             { "a holding session stays held whatever the page has", OutputPacing::Acknowledged, HIGH, HIGH, 0 },
             { "a client that does not acknowledge is never held", OutputPacing::SocketQueue, 0, PAGE, AckWindow::UNLIMITED },
         }) {
        SCOPED_TRACE(c.name);
        AckWindow window(c.pacing);
        // Nothing is acknowledged in these cases, so what is sent here is the session's whole
        // unacknowledged amount; sending HIGH also makes it hold.
        window.record_sent(c.own_unacknowledged);
        EXPECT_EQ(window.room_within(AckWindow::page_room(c.page_unacknowledged)), c.room);
    }
}
