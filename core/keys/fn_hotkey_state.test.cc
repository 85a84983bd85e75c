/*
 * Plays timed keyboard events into FnHotkeyState and compares the moments at which it sends with
 * the expected ones. A row names the starting mode, the steps and the send times. The test moves a
 * fake clock to each step's time before delivering it, so the 60 ms debounce is tested without
 * waiting.
 */
#include "keys/fn_hotkey_state.h"
#include "keys/linux_key_map.h"

#include "testing/case_name.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <vector>

namespace {

constexpr KeyEvent FN_DOWN { FLAGS_CHANGED_EVENT_TYPE, FN_KEY_CODE, true };
constexpr KeyEvent FN_UP { FLAGS_CHANGED_EVENT_TYPE, FN_KEY_CODE, false };
constexpr KeyEvent GLOBE_DOWN { FLAGS_CHANGED_EVENT_TYPE, GLOBE_KEY_CODE, true };
constexpr KeyEvent GLOBE_UP { FLAGS_CHANGED_EVENT_TYPE, GLOBE_KEY_CODE, false };
// Carries neither the Fn nor the Globe key code, so in Fn mode it counts as a transition only if
// its Fn flag differs from the recorded one.
constexpr KeyEvent SHIFT_WITH_FN { FLAGS_CHANGED_EVENT_TYPE, 56, true };
constexpr KeyEvent ARROW_WITH_FN { KEY_DOWN_EVENT_TYPE, UNMAPPED_KEY_CODE_BASE + KEY_LEFT, true };
constexpr KeyEvent LETTER_WITH_FN { KEY_DOWN_EVENT_TYPE, UNMAPPED_KEY_CODE_BASE + KEY_A, true };
constexpr KeyEvent SPACE_WITH_FN { KEY_DOWN_EVENT_TYPE, SPACE_KEY_CODE, true };
constexpr KeyEvent SPACE_ALONE { KEY_DOWN_EVENT_TYPE, SPACE_KEY_CODE, false };
// Has the Fn key code but the key-down type; Fn mode acts on flags-changed events alone, so it
// must be dropped.
constexpr KeyEvent FN_AS_KEY_DOWN { KEY_DOWN_EVENT_TYPE, FN_KEY_CODE, true };
// The stream's notice that it was switched off, which carries no key.
constexpr KeyEvent STREAM_DISABLED { 0xFFFFFFFE, FN_KEY_CODE, true };

struct Step {
    // Counted from the start of the row, not from the previous step.
    int at_ms;
    KeyEvent event;
    std::optional<FnHotkeyMode> change_mode = std::nullopt; // Instead of the event.
};

struct RecogniserCase {
    char const* behaviour;
    FnHotkeyMode mode;
    std::vector<Step> steps;
    std::vector<int> sent_at_ms;
};

// With a press at 0, a release at 30 falls inside the 60 ms and is dropped without changing the
// recorded time or the held flag. A press at 50 is then dropped too (50 < 60), while one at 100
// sends: the Fn key code makes it a transition even though Fn is still recorded as held. FnSpace
// mode has no debounce, so Space at 10, 40 and 70 sends three times.
RecogniserCase const recogniser_cases[] = {
    { "Fn press sends, its release does not", FnHotkeyMode::Fn, { { 0, FN_DOWN }, { 100, FN_UP } }, { 0 } },
    { "a second press 200 ms later sends again", FnHotkeyMode::Fn, { { 0, FN_DOWN }, { 100, FN_UP }, { 200, FN_DOWN } }, { 0, 200 } },
    { "press, release, press at 0/30/50 ms sends once", FnHotkeyMode::Fn, { { 0, FN_DOWN }, { 30, FN_UP }, { 50, FN_DOWN } }, { 0 } },
    { "a release lost to the debounce leaves the next press counting", FnHotkeyMode::Fn,
        { { 0, FN_DOWN }, { 30, FN_UP }, { 100, FN_DOWN } }, { 0, 100 } },
    { "Shift while Fn is held sends nothing more", FnHotkeyMode::Fn,
        { { 0, FN_DOWN }, { 100, SHIFT_WITH_FN }, { 200, SHIFT_WITH_FN }, { 300, FN_UP } }, { 0 } },
    { "arrow keys while Fn is held send nothing more", FnHotkeyMode::Fn,
        { { 0, FN_DOWN }, { 100, ARROW_WITH_FN }, { 150, ARROW_WITH_FN }, { 300, FN_UP } }, { 0 } },
    { "the Globe key counts like Fn", FnHotkeyMode::Fn, { { 0, GLOBE_DOWN }, { 100, GLOBE_UP }, { 200, GLOBE_DOWN } }, { 0, 200 } },
    { "a change of the Fn flag on another key is a transition", FnHotkeyMode::Fn, { { 0, SHIFT_WITH_FN } }, { 0 } },
    { "key-down events are ignored in Fn mode", FnHotkeyMode::Fn, { { 0, FN_AS_KEY_DOWN }, { 100, SPACE_WITH_FN } }, {} },
    { "the stream's own notices are ignored", FnHotkeyMode::Fn, { { 0, STREAM_DISABLED } }, {} },
    { "a mode change clears the history", FnHotkeyMode::Fn,
        { { 0, FN_DOWN }, { 10, {}, FnHotkeyMode::Fn }, { 20, FN_DOWN } }, { 0, 20 } },
    { "Space alone sends nothing in FnSpace mode", FnHotkeyMode::FnSpace, { { 0, SPACE_ALONE } }, {} },
    { "Fn alone or with another key sends nothing in FnSpace mode", FnHotkeyMode::FnSpace,
        { { 0, FN_DOWN }, { 100, LETTER_WITH_FN }, { 200, FN_UP } }, {} },
    { "every Space key-down with Fn held sends, repeats included", FnHotkeyMode::FnSpace,
        { { 0, FN_DOWN }, { 10, SPACE_WITH_FN }, { 40, SPACE_WITH_FN }, { 70, SPACE_WITH_FN } }, { 10, 40, 70 } },
    { "Off recognises nothing", FnHotkeyMode::Off,
        { { 0, FN_DOWN }, { 100, SPACE_WITH_FN }, { 200, GLOBE_DOWN }, { 300, SHIFT_WITH_FN } }, {} },
    { "switching to Off stops recognising", FnHotkeyMode::Fn,
        { { 0, FN_DOWN }, { 100, {}, FnHotkeyMode::Off }, { 200, FN_UP }, { 300, FN_DOWN } }, { 0 } },
};

class Recogniser : public testing::TestWithParam<RecogniserCase> { };

TEST_P(Recogniser, SendsAtTheExpectedSteps)
{
    auto const& test = GetParam();
    int now_ms = 0;
    FnHotkeyState state([&now_ms] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(1000 + now_ms)); });
    state.set_mode(test.mode);
    std::vector<int> sent_at_ms;
    for (auto const& step : test.steps) {
        // Set before the event goes in, because the recogniser may read the clock during the call
        // and the sender records this same value.
        now_ms = step.at_ms;
        if (step.change_mode)
            state.set_mode(*step.change_mode);
        else
            state.hotkey_callback(step.event, [&] { sent_at_ms.push_back(now_ms); });
    }
    EXPECT_EQ(sent_at_ms, test.sent_at_ms);
}

// Test names must be unique within the suite, so no two rows may produce the same name from their
// behaviour text.
INSTANTIATE_TEST_SUITE_P(Cases, Recogniser, testing::ValuesIn(recogniser_cases),
    [](auto const& info) { return case_name(info.param.behaviour); });

}
