/*
 * Checks parse_accelerator through two tables of user texts. One pairs accepted texts with the
 * modifier bits and X keysym name they must give, the other pairs refused texts with the exact
 * error sentence. Each row runs as its own test, so one bad row does not hide the others.
 */
#include "keys/accelerator.h"

#include <gtest/gtest.h>

namespace {

struct ParsedCase {
    char const* text;
    unsigned modifiers;
    char const* key;
};

class AcceleratorParses : public testing::TestWithParam<ParsedCase> { };

TEST_P(AcceleratorParses, GivesModifiersAndKeysym)
{
    auto parsed = parse_accelerator(GetParam().text);
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(parsed->modifiers, GetParam().modifiers);
    EXPECT_EQ(parsed->key, GetParam().key);
}

// Aliases of one modifier set the same bit, so "Ctrl+Control+7" gives just Control (2), while
// "CommandOrControl+Shift+K" gives 2 | 1 = 3. The plus key is spelled "Plus", because "+" itself
// separates the parts.
INSTANTIATE_TEST_SUITE_P(UserTexts, AcceleratorParses,
    testing::Values(ParsedCase { "CommandOrControl+Shift+K", Accelerator::Control | Accelerator::Shift, "k" },
        ParsedCase { "F19", 0, "F19" },
        ParsedCase { "Alt+Space", Accelerator::Alt, "space" },
        ParsedCase { " cmdorctrl + alt + shift + k ", Accelerator::Control | Accelerator::Alt | Accelerator::Shift, "k" },
        ParsedCase { "Super+Enter", Accelerator::Super, "Return" },
        ParsedCase { "Command+F1", Accelerator::Super, "F1" },
        ParsedCase { "Ctrl+Control+7", Accelerator::Control, "7" },
        ParsedCase { "Shift+PageDown", Accelerator::Shift, "Next" },
        ParsedCase { "Ctrl+Plus", Accelerator::Control, "plus" },
        ParsedCase { "Option+Num5", Accelerator::Alt, "KP_5" }));

struct RefusedCase {
    char const* text;
    char const* error;
};

class AcceleratorRefuses : public testing::TestWithParam<RefusedCase> { };

TEST_P(AcceleratorRefuses, WithExactText)
{
    auto parsed = parse_accelerator(GetParam().text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text, GetParam().error);
}

// The error quotes the text as typed. "Ctrl+" is refused for the empty part after the "+", not for
// lacking a key.
INSTANTIATE_TEST_SUITE_P(BadTexts, AcceleratorRefuses,
    testing::Values(RefusedCase { "  ", "Shortcut is empty" },
        RefusedCase { "Ctrl+Shift", "Shortcut \"Ctrl+Shift\" has no key" },
        RefusedCase { "Ctrl+", "Shortcut \"Ctrl+\" has an empty part" },
        RefusedCase { "A+B", "Shortcut \"A+B\" has more than one key" },
        RefusedCase { "Ctrl+Hyper+K", "Unknown key \"Hyper\" in shortcut \"Ctrl+Hyper+K\"" },
        RefusedCase { "F25", "Unknown key \"F25\" in shortcut \"F25\"" },
        RefusedCase { "F0", "Unknown key \"F0\" in shortcut \"F0\"" }));

}
