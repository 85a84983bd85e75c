/*
 * Checks the pure portal logic without a desktop or a bus: which backend a session gets, how typed
 * accelerators come out as triggers, and what text each response code yields. The first two tests
 * loop over tables and name the failing row in the message.
 */
#include "keys/portal_shortcuts.h"

#include <gtest/gtest.h>

namespace {

// The rows pair each session type with displays present and absent. With "x11" or "wayland" the
// type outweighs WAYLAND_DISPLAY; with an empty type or "tty" the displays decide, so ":1" alone
// gives X11 grabs.
TEST(PortalShortcuts, TheSessionChoosesHowKeysAreGrabbed)
{
    struct Case {
        char const* behaviour;
        SessionEnvironment environment;
        ShortcutBackend backend;
    } const cases[] = {
        { "an X11 session grabs on X", { ":0", "", "x11" }, ShortcutBackend::X11Grabs },
        { "Xvfb without a session type grabs on X", { ":99", "", "" }, ShortcutBackend::X11Grabs },
        { "a terminal login with DISPLAY grabs on X", { ":1", "", "tty" }, ShortcutBackend::X11Grabs },
        { "a Wayland session uses the portal despite XWayland", { ":0", "wayland-0", "wayland" }, ShortcutBackend::DesktopPortal },
        { "a Wayland session without XWayland uses the portal", { "", "wayland-0", "wayland" }, ShortcutBackend::DesktopPortal },
        { "WAYLAND_DISPLAY without a session type uses the portal", { ":0", "wayland-1", "" }, ShortcutBackend::DesktopPortal },
        { "the session type wins over a stray WAYLAND_DISPLAY", { ":0", "wayland-0", "x11" }, ShortcutBackend::X11Grabs },
        { "an X11 session type without DISPLAY has nothing to grab on", { "", "", "x11" }, ShortcutBackend::DesktopPortal },
        { "no display at all uses the portal", { "", "", "" }, ShortcutBackend::DesktopPortal },
    };
    for (auto const& [behaviour, environment, backend] : cases)
        EXPECT_EQ(choose_shortcut_backend(environment), backend) << behaviour;
}

// Runs parser and writer together. The writer copies the key unchanged, so renamings such as Enter
// to Return or num5 to KP_5 come from parse_accelerator.
TEST(PortalShortcuts, TriggersFollowTheShortcutsSyntax)
{
    struct Case {
        char const* typed;
        char const* trigger;
    } const cases[] = {
        { "CommandOrControl+Shift+K", "CTRL+SHIFT+k" },
        { "F19", "F19" },
        { "Shift+Alt+Ctrl+Super+Space", "CTRL+ALT+SHIFT+LOGO+space" },
        { "Alt+Enter", "ALT+Return" },
        { "Cmd+num5", "LOGO+KP_5" },
        { "MediaPlayPause", "XF86AudioPlay" },
    };
    for (auto const& [typed, trigger] : cases) {
        auto accelerator = parse_accelerator(typed);
        // Stops at a text that doesn't parse, because the next line dereferences the result.
        ASSERT_TRUE(accelerator) << typed;
        EXPECT_EQ(portal_trigger(*accelerator), trigger) << typed;
    }
}

// Covers success, cancellation and one code of the default branch. The request text must appear
// inside both errors, and only the refusal ends with the remedy.
TEST(PortalShortcuts, ResponseCodesBecomeTextsThatSayWhatToDo)
{
    EXPECT_TRUE(portal_response_status(0, "binding the shortcut F19"));
    auto cancelled = portal_response_status(1, "binding the shortcut F19");
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().text,
        "the desktop's dialog was cancelled while binding the shortcut F19; set the shortcut again and accept it there");
    auto refused = portal_response_status(2, "binding the shortcut F19");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, std::string("the desktop portal refused binding the shortcut F19 (response 2); ") + portal_shortcut_remedy);
}

}
