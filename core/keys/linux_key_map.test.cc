/*
 * Checks the kernel-to-Quartz translation against a table, one named test per row. The rows cover
 * press, release and repeat for Fn and Space, both edges of Shift, and two ordinary keys whose
 * kernel codes equal the Quartz codes of Space and Fn. Each row gives the arguments of one call
 * and the event expected back.
 */
#include "keys/linux_key_map.h"

#include "testing/case_name.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace {

struct KeyMapCase {
    char const* behaviour;
    unsigned kernel_code;
    int value;
    // Passed straight through: the translation doesn't derive it, even for the Fn key itself.
    bool fn_held;
    // Empty when the change must produce no event at all.
    std::optional<KeyEvent> expected;
};

KeyMapCase const key_map_cases[] = {
    { "Fn down is a flags change with the Fn flag", KEY_FN, KEY_PRESSED, true, KeyEvent { FLAGS_CHANGED_EVENT_TYPE, FN_KEY_CODE, true } },
    { "Fn up is a flags change without it", KEY_FN, KEY_RELEASED, false, KeyEvent { FLAGS_CHANGED_EVENT_TYPE, FN_KEY_CODE, false } },
    { "a held Fn does not repeat", KEY_FN, KEY_REPEATED, true, std::nullopt },
    { "Space down is key code 49", KEY_SPACE, KEY_PRESSED, true, KeyEvent { KEY_DOWN_EVENT_TYPE, SPACE_KEY_CODE, true } },
    { "a repeated Space is another key-down", KEY_SPACE, KEY_REPEATED, true, KeyEvent { KEY_DOWN_EVENT_TYPE, SPACE_KEY_CODE, true } },
    { "key releases are not carried", KEY_SPACE, KEY_RELEASED, true, std::nullopt },
    { "Shift down is a flags change", KEY_LEFTSHIFT, KEY_PRESSED, true, KeyEvent { FLAGS_CHANGED_EVENT_TYPE, 56, true } },
    { "Shift up is a flags change", KEY_RIGHTSHIFT, KEY_RELEASED, false, KeyEvent { FLAGS_CHANGED_EVENT_TYPE, 60, false } },
    { "N, kernel code 49, is not Space", KEY_N, KEY_PRESSED, true, KeyEvent { KEY_DOWN_EVENT_TYPE, UNMAPPED_KEY_CODE_BASE + KEY_N, true } },
    { "F5, kernel code 63, is not Fn", KEY_F5, KEY_PRESSED, false, KeyEvent { KEY_DOWN_EVENT_TYPE, UNMAPPED_KEY_CODE_BASE + KEY_F5, false } },
};

class KernelKeyMap : public testing::TestWithParam<KeyMapCase> { };

TEST_P(KernelKeyMap, TranslatesToTheQuartzEvent)
{
    auto const& test = GetParam();
    auto event = translate_kernel_key(test.kernel_code, test.value, test.fn_held);
    // Must stop the test on a mismatch, since the checks below read both optionals. When both are
    // empty the row has passed and there are no fields to compare.
    ASSERT_EQ(event.has_value(), test.expected.has_value());
    if (event) {
        EXPECT_EQ(event->type, test.expected->type);
        EXPECT_EQ(event->key_code, test.expected->key_code);
        EXPECT_EQ(event->fn_held, test.expected->fn_held);
    }
}

// The behaviour text becomes the test's name, so a failing row can be told from the output.
INSTANTIATE_TEST_SUITE_P(Cases, KernelKeyMap, testing::ValuesIn(key_map_cases),
    [](auto const& info) { return case_name(info.param.behaviour); });

}
