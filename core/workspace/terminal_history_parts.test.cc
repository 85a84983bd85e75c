/*
 * Feeds the joiner scripted sequences of parts and compares each answer as plain text. Accepted
 * orders, restarts and refusals share one table, because a refusal must also affect the steps
 * after it: once part 2 is refused, part 1 is refused too, since part 0 was dropped with it. The
 * size limit has its own test, as it needs tens of megabytes of text.
 */
#include "workspace/terminal_history_parts.h"
#include "workspace/terminal_history_store.h"

#include <gtest/gtest.h>

namespace {

struct Step {
    std::string project;
    std::string text;
    std::uint64_t part;
    std::uint64_t parts;
    // "" while gathering, "=<whole>" once complete, else the error.
    std::string answer;
};

// The "=" keeps a finished but empty history apart from one still being gathered: the first gives
// "=", the second an empty string.
std::string answer_of(Result<std::optional<std::string>> const& added)
{
    if (!added)
        return added.error().text;
    return *added ? "=" + **added : "";
}

TEST(TerminalHistoryParts, JoinsPartsInOrderAndRefusesAnyOtherSequence)
{
    struct SequenceCase {
        char const* what;
        std::vector<Step> steps;
    };
    SequenceCase const cases[] = {
        { "one part", { { "/p", "whole", 0, 1, "=whole" } } },
        { "three parts", { { "/p", "a", 0, 3, "" }, { "/p", "b", 1, 3, "" }, { "/p", "c", 2, 3, "=abc" } } },
        { "a first part starts over",
            { { "/p", "old", 0, 3, "" }, { "/p", "x", 0, 2, "" }, { "/p", "y", 1, 2, "=xy" } } },
        { "a part skipped",
            { { "/p", "a", 0, 3, "" }, { "/p", "c", 2, 3, "Terminal history part 2 of 3 came without the parts before it" },
                { "/p", "b", 1, 3, "Terminal history part 1 of 3 came without the parts before it" } } },
        { "a part of another project",
            { { "/p", "a", 0, 2, "" }, { "/q", "b", 1, 2, "Terminal history part 1 of 2 came without the parts before it" } } },
        { "a changed count",
            { { "/p", "a", 0, 2, "" }, { "/p", "b", 1, 3, "Terminal history part 1 of 3 came without the parts before it" } } },
        { "a part past the count", { { "/p", "a", 2, 2, "Terminal history part 2 of 2 does not exist" } } },
        { "no parts at all", { { "/p", "a", 0, 0, "Terminal history part 0 of 0 does not exist" } } },
        { "a part after the whole", { { "/p", "a", 0, 1, "=a" },
            { "/p", "b", 1, 2, "Terminal history part 1 of 2 came without the parts before it" } } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.what);
        // Made anew for each case so that no gathered text carries over, while the steps of one
        // case share it.
        TerminalHistoryParts parts;
        for (auto const& step : test.steps)
            EXPECT_EQ(answer_of(parts.add(step.project, step.text, step.part, step.parts)), step.answer)
                << "part " << step.part << " of " << step.parts;
        // The cases here end in a whole history or an error, and both must release the gathered
        // text, so zero bytes are expected.
        EXPECT_EQ(parts.held_bytes(), test.steps.back().answer.empty() ? test.steps.back().text.size() : 0u);
    }
}

TEST(TerminalHistoryParts, AWholeLargerThanTheStoreTakesIsRefusedAndDropped)
{
    TerminalHistoryParts parts;
    // Two halves make exactly 67108864 bytes, which is still allowed, so the third part's eight
    // bytes are what crosses the limit.
    std::string const half(MAX_TERMINAL_HISTORY_BYTES / 2, 'x');
    ASSERT_EQ(answer_of(parts.add("/p", half, 0, 3)), "");
    ASSERT_EQ(answer_of(parts.add("/p", half, 1, 3)), "");
    EXPECT_EQ(answer_of(parts.add("/p", "one more", 2, 3)), "Terminal history too large to save (more than 67108864 bytes)");
    EXPECT_EQ(parts.held_bytes(), 0u);
}

}
