/*
 * Drives GlobalShortcuts with a fake grabber that stores each grab's callback, so a test plays the
 * keyboard by calling it with true or false. Covered are the pairing of press and release, the
 * silence after unregistering, the error texts, and a grabber that is missing at first.
 */
#include "keys/global_shortcuts.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace {

class FakeGrabber final : public KeyGrabber {
public:
    // Callbacks are stored by key name without modifiers, so two combinations on the same key
    // would overwrite each other here. "F13" plays a combination held by another program.
    Status grab(Accelerator const& accelerator, Action on_action) override
    {
        if (accelerator.key == "F13")
            return Error { "another program has already grabbed this key combination" };
        actions[accelerator.key] = std::move(on_action);
        return ok();
    }
    void ungrab(Accelerator const& accelerator) override { actions.erase(accelerator.key); }

    std::map<std::string, Action> actions;
};

// The order of the members matters: the registry is declared last and so destroyed first, while
// the grabber its destructor calls ungrab on still exists.
struct GlobalShortcutsTest : testing::Test {
    FakeGrabber grabber;
    std::vector<std::string> events;
    GlobalShortcuts shortcuts { [this]() -> Result<KeyGrabber*> { return &grabber; },
        [this](ShortcutEvent const& event) { events.push_back(event.shortcut + " " + event.state); } };
};

TEST_F(GlobalShortcutsTest, OneKeyActionGivesOnePressAndOneReleaseDespiteAutoRepeat)
{
    ASSERT_TRUE(shortcuts.register_shortcut("CommandOrControl+Shift+K"));
    EXPECT_TRUE(shortcuts.is_registered("CommandOrControl+Shift+K"));
    auto& action = grabber.actions.at("k");
    // The first true marks the entry held; the next two match that and are swallowed, as is the
    // second false. Five actions give two events.
    action(true);
    action(true);
    action(true);
    action(false);
    action(false);
    EXPECT_EQ(events, (std::vector<std::string> { "CommandOrControl+Shift+K Pressed", "CommandOrControl+Shift+K Released" }));
}

TEST_F(GlobalShortcutsTest, UnregisterReleasesTheGrabAndLaterActionsAreSilent)
{
    ASSERT_TRUE(shortcuts.register_shortcut("F19"));
    // A copy, since unregistering erases the stored callback. Calling it afterwards looks up an id
    // that is no longer in the list.
    auto action = grabber.actions.at("F19");
    ASSERT_TRUE(shortcuts.unregister_shortcut("F19"));
    EXPECT_FALSE(shortcuts.is_registered("F19"));
    EXPECT_FALSE(grabber.actions.contains("F19"));
    action(true);
    EXPECT_TRUE(events.empty());
    auto again = shortcuts.unregister_shortcut("F19");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "Shortcut \"F19\" is not registered");
}

TEST_F(GlobalShortcutsTest, RefusalsCarryTheShortcutText)
{
    // Stays registered, so the first two rows below collide with it, one by text and one by parsed
    // keys.
    ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+K"));
    struct Case {
        char const* text;
        char const* error;
    } const cases[] = {
        { "Ctrl+K", "Shortcut \"Ctrl+K\" is already registered" },
        { "CommandOrControl+k", "Shortcut \"CommandOrControl+k\" is already registered as \"Ctrl+K\"" },
        { "F13", "Cannot register shortcut \"F13\": another program has already grabbed this key combination" },
        { "Ctrl+Nope", "Unknown key \"Nope\" in shortcut \"Ctrl+Nope\"" },
    };
    for (auto const& [text, error] : cases) {
        auto registered = shortcuts.register_shortcut(text);
        ASSERT_FALSE(registered) << text;
        EXPECT_EQ(registered.error().text, error);
    }
    EXPECT_FALSE(shortcuts.is_registered("F13"));
}

TEST(GlobalShortcutsWithoutDisplay, RegistrationFailsWithTheReasonAndIsRetried)
{
    FakeGrabber grabber;
    int asked = 0;
    GlobalShortcuts shortcuts(
        [&]() -> Result<KeyGrabber*> {
            if (++asked == 1)
                return Error { "DISPLAY is not set" };
            return &grabber;
        },
        [](ShortcutEvent const&) {});
    auto first = shortcuts.register_shortcut("F19");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text, "Cannot register shortcut \"F19\": DISPLAY is not set");
    // The earlier failure kept no grabber, so the source is asked a second time and now gives one.
    EXPECT_TRUE(shortcuts.register_shortcut("F19"));
}

}
