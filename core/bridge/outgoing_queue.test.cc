/*
 * Checks how OutgoingQueue cuts its messages into frames. Each case queues a list of messages,
 * takes two frames and compares them by short names instead of by their long texts. It also checks
 * the byte count before and after, so a case covers both the packing and the bookkeeping.
 */
#include "bridge/outgoing_queue.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A message of `size` bytes whose first character names it.
std::string message(char name, std::size_t size = 1)
{
    // `size` must be at least 1, because size - 1 would wrap around at 0. The dots keep commas and
    // brackets out of the body, which names relies on.
    return std::string(1, name) + std::string(size - 1, '.');
}

std::string big(char name)
{
    return message(name, 64 * 1024);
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
    // Copies the character after the opening bracket and after each comma, and stops before the
    // closing bracket. "[a..,b..]" becomes "[a,b]".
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
    OutgoingQueue::Form form = OutgoingQueue::Form::Json;
};

constexpr auto BINARY = OutgoingQueue::Form::BinaryFrame;

struct Case {
    std::string name;
    std::vector<Queued> queued;
    std::size_t max_frame_bytes;
    std::string first_frame; // By names.
    std::string second_frame;
    OutgoingQueue::Form first_form = OutgoingQueue::Form::Json;
    OutgoingQueue::Form second_form = OutgoingQueue::Form::Json;
};

class OutgoingQueueTest : public testing::TestWithParam<Case> { };

TEST_P(OutgoingQueueTest, TakesFramesInOrder)
{
    auto const& test = GetParam();
    OutgoingQueue queue;
    std::size_t total = 0;
    for (auto const& item : test.queued) {
        queue.push(item.text, item.form);
        total += item.text.size();
    }
    ASSERT_EQ(queue.bytes(), total);
    auto first = queue.take_frame(test.max_frame_bytes);
    auto second = queue.take_frame(test.max_frame_bytes);
    EXPECT_EQ(names(first.payload), test.first_frame);
    EXPECT_EQ(names(second.payload), test.second_frame);
    EXPECT_EQ(first.form, test.first_form);
    EXPECT_EQ(second.form, test.second_form);
    // What left is no longer counted; what stays still is.
    std::size_t left = 0;
    // Adds up the queued texts found in the two frames. Inside an array a text is searched for,
    // while a lone frame must also match it in length. This only works while the messages of a
    // case have different names.
    for (auto const& frame : { first.payload, second.payload })
        for (auto const& item : test.queued)
            if (frame.find(item.text) != std::string::npos && (frame.size() == item.text.size() || frame.front() == '['))
                left += item.text.size();
    EXPECT_EQ(queue.bytes(), total - left);
}

constexpr std::size_t ANY = 1024 * 1024;

// In the case with the bound 205, two messages of 100 bytes need 203 with brackets and comma. A
// third would make it 304, so "c" is left for the second frame.
INSTANTIATE_TEST_SUITE_P(Cases, OutgoingQueueTest,
    testing::Values(
        Case { "PacksInOrder", { { big('a') }, { message('b') }, { big('c') } }, ANY, "[a,b,c]", "" },
        Case { "AFrameStopsAtItsBound", { { message('a', 100) }, { message('b', 100) }, { message('c', 100) } }, 205, "[a,b]", "c" },
        Case { "TheFirstMessageLeavesHoweverLarge", { { big('a') }, { message('b') } }, 10, "a", "b" },
        Case { "NothingWaits", {}, ANY, "", "" },
        Case { "ABinaryFrameEndsAPackedFrameAndLeavesAlone", { { message('a') }, { message('b') }, { message('C'), BINARY }, { message('d') } },
            ANY, "[a,b]", "C", OutgoingQueue::Form::Json, BINARY },
        Case { "ABinaryFrameFirstLeavesAloneHoweverLarge", { { big('A'), BINARY }, { message('B'), BINARY } }, 10, "A", "B", BINARY, BINARY },
        Case { "JsonAfterABinaryFrameWaitsForTheNextFrame", { { message('A'), BINARY }, { message('b') }, { message('c') } }, ANY, "A", "[b,c]",
            BINARY, OutgoingQueue::Form::Json }),
    [](testing::TestParamInfo<Case> const& info) { return info.param.name; });


}
