/*
 * Runs the monitor without a thread: a fake starter captures the callbacks, and a test calls them
 * directly where the key source would. The cases cover how mode text is read, that the source is
 * started a single time, even after a failure, and that events reach the handle from the first
 * set_mode and not a later one.
 */
#include "keys/fn_hotkey_monitor.h"
#include "testing/case_name.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordedEvents final : public FnHotkeyEvents {
public:
    void send_hotkey() override { ++hotkeys; }
    void send_error(std::string const& message) override { errors.push_back(message); }

    int hotkeys = 0;
    std::vector<std::string> errors;
};

// Stands in for the key source thread: records each start and hands the
// test the callbacks the thread would call.
struct FakeKeySources {
    // The returned starter keeps a pointer to this object, so the object must stay in place and
    // outlive the monitor's use of it. With `succeed` false it still counts the start and keeps
    // the callbacks, then returns null.
    KeySourceStarter starter(bool succeed = true)
    {
        return [this, succeed](KeySourceCallbacks given) -> std::unique_ptr<KeySource> {
            ++starts;
            callbacks = std::move(given);
            return succeed ? std::make_unique<KeySource>() : nullptr;
        };
    }

    int starts = 0;
    KeySourceCallbacks callbacks;
};

struct ModeCase {
    char const* text;
    FnHotkeyMode mode;
};

// White space is trimmed at the ends only: "fn + space" matches as spelled, but two blanks on each
// side of the plus do not. "\xe3\x80" announces three bytes and has two, so it decodes as U+FFFD,
// which is not white space, and the text maps to Off.
ModeCase const mode_cases[] = {
    { "fn", FnHotkeyMode::Fn },
    { "FN", FnHotkeyMode::Fn },
    { " fn ", FnHotkeyMode::Fn },
    { "Fn", FnHotkeyMode::Fn },
    { "\t\u3000fn\u00a0\n", FnHotkeyMode::Fn },
    { "fn_space", FnHotkeyMode::FnSpace },
    { "Fn+Space", FnHotkeyMode::FnSpace },
    { "fn + space", FnHotkeyMode::FnSpace },
    { "\u2003FN_SPACE\u2029", FnHotkeyMode::FnSpace },
    { "fnspace", FnHotkeyMode::Off },
    { "fn space", FnHotkeyMode::Off },
    { "fn  +  space", FnHotkeyMode::Off },
    { "off", FnHotkeyMode::Off },
    { "", FnHotkeyMode::Off },
    { " \u00a0 ", FnHotkeyMode::Off },
    { "fn\xff", FnHotkeyMode::Off },
    { "\xe3\x80", FnHotkeyMode::Off },
};

class ModeText : public testing::TestWithParam<ModeCase> { };

TEST_P(ModeText, SetsTheMode)
{
    FakeKeySources sources;
    FnHotkeyMonitor monitor(sources.starter());
    // Starting from Fn makes an Off result come from the text under test, not from the initial
    // mode, which is Off too.
    monitor.set_mode(std::make_shared<RecordedEvents>(), "fn");
    monitor.set_mode(std::make_shared<RecordedEvents>(), GetParam().text);
    EXPECT_EQ(monitor.mode(), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModeText, testing::ValuesIn(mode_cases),
    [](auto const& info) { return "text_" + std::to_string(info.index); });

TEST(FnHotkeyMonitor, FirstModeChangeStartsTheKeySourceOnceEvenForOff)
{
    FakeKeySources sources;
    FnHotkeyMonitor monitor(sources.starter());
    EXPECT_EQ(sources.starts, 0);
    monitor.set_mode(std::make_shared<RecordedEvents>(), "off");
    EXPECT_EQ(sources.starts, 1);
    monitor.set_mode(std::make_shared<RecordedEvents>(), "fn");
    monitor.start_tap_once();
    EXPECT_EQ(sources.starts, 1);
    EXPECT_EQ(monitor.mode(), FnHotkeyMode::Fn);
}

TEST(FnHotkeyMonitor, AFailedFirstStartIsNotRetried)
{
    FakeKeySources sources;
    FnHotkeyMonitor monitor(sources.starter(false));
    monitor.set_mode(std::make_shared<RecordedEvents>(), "fn");
    monitor.set_mode(std::make_shared<RecordedEvents>(), "fn");
    EXPECT_EQ(sources.starts, 1);
}

TEST(FnHotkeyMonitor, EventsGoToTheFirstHandle)
{
    FakeKeySources sources;
    FnHotkeyMonitor monitor(sources.starter());
    auto first = std::make_shared<RecordedEvents>();
    auto second = std::make_shared<RecordedEvents>();
    monitor.set_mode(first, "fn");
    monitor.set_mode(second, "fn");
    // The state has no earlier transition, so this first Fn press passes the debounce whatever the
    // real clock says.
    sources.callbacks.on_key(KeyEvent { FLAGS_CHANGED_EVENT_TYPE, FN_KEY_CODE, true });
    sources.callbacks.on_unavailable("no keyboard");
    EXPECT_EQ(first->hotkeys, 1);
    EXPECT_EQ(first->errors, std::vector<std::string> { "no keyboard" });
    EXPECT_EQ(second->hotkeys, 0);
    EXPECT_TRUE(second->errors.empty());
}

}
