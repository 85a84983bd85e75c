/*
 * Decides from the session's variables how shortcuts are grabbed, writes an accelerator as a
 * portal trigger and words the portal's response codes. The three functions are independent, keep
 * no state and make no D-Bus call.
 */
#include "keys/portal_shortcuts.h"

ShortcutBackend choose_shortcut_backend(SessionEnvironment const& environment)
{
    if (environment.session_type == "wayland")
        return ShortcutBackend::DesktopPortal;
    // A stray WAYLAND_DISPLAY is not consulted here; only a missing DISPLAY rules out X11 grabs.
    if (environment.session_type == "x11")
        return environment.display.empty() ? ShortcutBackend::DesktopPortal : ShortcutBackend::X11Grabs;
    // No session type (a terminal login, a test under Xvfb): the displays
    // that are there decide, Wayland first as XWayland also sets DISPLAY.
    if (!environment.wayland_display.empty() || environment.display.empty())
        return ShortcutBackend::DesktopPortal;
    return ShortcutBackend::X11Grabs;
}

std::string portal_trigger(Accelerator const& accelerator)
{
    struct Name {
        Accelerator::Modifier modifier;
        char const* text;
    };
    // The table's order fixes the order in the trigger, however the user typed the modifiers.
    static constexpr Name names[] = {
        { Accelerator::Control, "CTRL" },
        { Accelerator::Alt, "ALT" },
        { Accelerator::Shift, "SHIFT" },
        { Accelerator::Super, "LOGO" },
    };
    std::string trigger;
    for (auto const& [modifier, text] : names) {
        if (accelerator.modifiers & modifier)
            trigger += std::string(text) + "+";
    }
    // Control and Shift with key "k" give "CTRL+SHIFT+k"; without modifiers the key stands alone,
    // as in "F19".
    return trigger + accelerator.key;
}

// Follows a semicolon in the refusal text, hence the lower-case start.
char const* const portal_shortcut_remedy
    = "use the Fn key or the microphone button, or a desktop whose portal offers global shortcuts "
      "(KDE Plasma, GNOME 48 or later, Hyprland), or an X11 session";

Status portal_response_status(unsigned code, std::string_view request)
{
    switch (code) {
    case 0:
        return ok();
    case 1:
        return Error { "the desktop's dialog was cancelled while " + std::string(request)
            + "; set the shortcut again and accept it there" };
    // Takes 2 and any code not known here, and shows the number.
    default:
        return Error { "the desktop portal refused " + std::string(request) + " (response " + std::to_string(code)
            + "); " + portal_shortcut_remedy };
    }
}
