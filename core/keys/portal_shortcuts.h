#pragma once

// The pure half of global shortcuts through the desktop portal
// (org.freedesktop.portal.GlobalShortcuts), used where X11 key grabs cannot
// work: which way a session grabs keys, how an accelerator is written as a
// portal trigger, and what a portal request's response code means. The D-Bus
// half lives with the window (desktop/portal_key_grabber).

#include "keys/accelerator.h"
#include "base/result.h"

#include <string>
#include <string_view>

enum class ShortcutBackend {
    X11Grabs,      // an X session: passive grabs on the root window
    DesktopPortal, // a Wayland session, or no X display at all
};

// The environment that decides, as read from the variables of the same
// names; a missing variable is an empty text.
struct SessionEnvironment {
    std::string_view display;         // DISPLAY
    std::string_view wayland_display; // WAYLAND_DISPLAY
    std::string_view session_type;    // XDG_SESSION_TYPE
};

// In a Wayland session X11 grabs only see the keys typed into other X11
// windows (XWayland), so they are no global shortcut there even though
// DISPLAY is set.
ShortcutBackend choose_shortcut_backend(SessionEnvironment const& environment);

// The trigger in the freedesktop shortcuts syntax that the portal takes as
// "preferred_trigger": the modifiers CTRL, ALT, SHIFT and LOGO, then the
// key's keysym name, joined by "+" ("CTRL+SHIFT+k", "F19").
std::string portal_trigger(Accelerator const& accelerator);

// The portal's answer to a request ("Response" code 0 success, 1 cancelled
// by the user, 2 ended otherwise), with `request` naming what was asked
// ("binding the shortcut CTRL+k").
Status portal_response_status(unsigned code, std::string_view request);

// What the user can do when the portal gives no global shortcuts.
extern char const* const portal_shortcut_remedy;
