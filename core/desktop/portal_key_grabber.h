#pragma once

// Global shortcuts through the desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.GlobalShortcuts) on the session bus: the way a
// Wayland session offers them, where X11 grabs see no other program's keys.
// Each grabbed shortcut gets a portal session of its own, because the
// portal can bind shortcuts but not unbind one: closing its session does.
//
// Ownership: main thread only. The grabber holds a reference to its bus
// connection, its signal subscriptions (dropped in the destructor) and the
// portal sessions of its shortcuts (closed at ungrab and in the destructor).
// The Activated and Deactivated signals, and the answers to dialogs that the
// user reads after grab has returned, reach it on the default main context.

#include "keys/global_shortcuts.h"

#include <chrono>
#include <gio/gio.h>
#include <memory>

// How long grab waits for the portal's answer to binding a shortcut before
// it takes the portal to be asking the user, whose answer then arrives on
// the main loop (see bind in the source): short enough that the window is
// never taken for hung.
inline constexpr std::chrono::milliseconds portal_confirmation_wait { 2000 };

// The portal's grabber on the session bus, or why there is none, with what
// the user can do instead.
Result<std::unique_ptr<KeyGrabber>> open_portal_key_grabber();

// The same on a given connection to a message bus (tests use a private one).
Result<std::unique_ptr<KeyGrabber>> open_portal_key_grabber_on(GDBusConnection* connection,
    std::chrono::milliseconds confirmation_wait = portal_confirmation_wait);
