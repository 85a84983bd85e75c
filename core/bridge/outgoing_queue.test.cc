#include "bridge/outgoing_queue.h"
#include "bridge/transit_window.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A message of `size` bytes whose first character names it.
std::string message(char name, std::size_t size = 1)
{
    return std::string(1, name) + std::string(size - 1, '.');
}

std::string big(char name)
{
    return message(name, OutgoingQueue::small_message_bytes + 1);
}

// The names of the messages in a frame: "a" for one, "[a,b]" for a packed array.
std::string names(std::string const& frame)
{
    if (frame.empty())
        return "";
    if (frame.front() != '[')
        return std::string(1, frame.front());
    std::string result = "[";
    bool at_start = true;
    for (std::size_t i = 1; i + 1 < frame.size(); ++i) {
        if (at_start)
            result += frame[i];
        at_start = frame[i] == ',';
        if (at_start)
            result += ',';
    }
    return result + "]";
}

struct Queued {
    std::string text;
    std::string lane;
    OutgoingQueue::Form form = OutgoingQueue::Form::Json;
};

constexpr auto BINARY = OutgoingQueue::Form::BinaryFrame;

struct Case {
    std::string name;
    std::vector<Queued> queued;
    bool bulk_allowed;
    std::size_t max_frame_bytes;
    std::string first_frame; // By names.
    std::string second_frame;
    OutgoingQueue::Form first_form = OutgoingQueue::Form::Json;
    OutgoingQueue::Form second_form = OutgoingQueue::Form::Json;
};

class OutgoingQueueTest : public testing::TestWithParam<Case> { };

TEST_P(OutgoingQueueTest, TakesFramesInLaneOrder)
{
    auto const& test = GetParam();
    OutgoingQueue queue;
    std::size_t total = 0;
    for (auto const& item : test.queued) {
        queue.push(item.text, item.lane, item.form);
        total += item.text.size();
    }
    ASSERT_EQ(queue.bytes(), total);
    auto first = queue.take_frame(test.max_frame_bytes, test.bulk_allowed);
    auto second = queue.take_frame(test.max_frame_bytes, test.bulk_allowed);
    EXPECT_EQ(names(first.payload), test.first_frame);
    EXPECT_EQ(names(second.payload), test.second_frame);
    EXPECT_EQ(first.form, test.first_form);
    EXPECT_EQ(second.form, test.second_form);
    // What left is no longer counted; what stays still is.
    std::size_t left = 0;
    for (auto const& frame : { first.payload, second.payload })
        for (auto const& item : test.queued)
            if (frame.find(item.text) != std::string::npos && (frame.size() == item.text.size() || frame.front() == '['))
                left += item.text.size();
    EXPECT_EQ(queue.bytes(), total - left);
}

constexpr std::size_t ANY = 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(Cases, OutgoingQueueTest,
    testing::Values(
        Case { "BulkAllowedPacksInOrder", { { big('a'), "s1" }, { message('b'), "" }, { big('c'), "s2" } }, true, ANY, "[a,b,c]", "" },
        Case { "AFrameStopsAtItsBound", { { message('a', 100), "s1" }, { message('b', 100), "s1" }, { message('c', 100), "s1" } }, true, 205, "[a,b]", "c" },
        Case { "TheFirstMessageLeavesHoweverLarge", { { big('a'), "s1" }, { message('b'), "s1" } }, true, 10, "a", "b" },
        Case { "HeldBulkLetsOtherLanesSmallMessagesBy", { { big('a'), "flood" }, { message('e'), "idle" }, { big('c'), "other" } }, false, ANY, "e", "" },
        Case { "ASmallMessageNeverOvertakesItsOwnLane", { { big('a'), "flood" }, { message('b'), "flood" }, { message('e'), "idle" } }, false, ANY, "e", "" },
        Case { "LanelessMessagesAlwaysLeave", { { big('a'), "flood" }, { big('r'), "" }, { message('e'), "idle" } }, false, ANY, "[r,e]", "" },
        Case { "SmallMessagesOfLanesWithNothingHeldLeave", { { message('a'), "s1" }, { message('b'), "s2" } }, false, ANY, "[a,b]", "" },
        Case { "NothingMayLeave", { { big('a'), "flood" }, { message('b'), "flood" } }, false, ANY, "", "" },
        Case { "ABinaryFrameEndsAPackedFrameAndLeavesAlone",
            { { message('a'), "" }, { message('b'), "s1" }, { message('C'), "s1", BINARY }, { message('d'), "" } }, true, ANY, "[a,b]", "C",
            OutgoingQueue::Form::Json, BINARY },
        Case { "ABinaryFrameFirstLeavesAloneHoweverLarge", { { big('A'), "s1", BINARY }, { message('B'), "s1", BINARY } }, true, 10, "A", "B",
            BINARY, BINARY },
        Case { "HeldBinaryOutputLetsASmallEchoAndAReplyBy",
            { { big('A'), "flood", BINARY }, { message('E'), "idle", BINARY }, { message('r'), "" } }, false, ANY, "E", "r",
            BINARY, OutgoingQueue::Form::Json }),
    [](testing::TestParamInfo<Case> const& info) { return info.param.name; });

TEST(TransitWindowTest, ClosesAtItsLimitAndReopensAsFramesAreHandled)
{
    TransitWindow window;
    EXPECT_TRUE(window.is_open());
    EXPECT_EQ(window.room(), TransitWindow::LIMIT_BYTES);
    window.record_sent(TransitWindow::LIMIT_BYTES / 2);
    window.record_sent(TransitWindow::LIMIT_BYTES / 2 - 1);
    EXPECT_TRUE(window.is_open());
    EXPECT_EQ(window.room(), 1u);
    window.record_sent(100);
    EXPECT_FALSE(window.is_open());
    EXPECT_EQ(window.room(), 0u);
    // Frames are handled oldest first.
    window.record_handled(1);
    EXPECT_EQ(window.bytes_in_transit(), TransitWindow::LIMIT_BYTES / 2 - 1 + 100);
    EXPECT_TRUE(window.is_open());
    // A count beyond what was sent empties the window and no more.
    window.record_handled(10);
    EXPECT_EQ(window.bytes_in_transit(), 0u);
    window.record_sent(5);
    EXPECT_EQ(window.bytes_in_transit(), 5u);
}

}
