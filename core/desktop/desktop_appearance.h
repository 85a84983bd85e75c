#pragma once

// The desktop's light or dark preference and its screen reader, for the
// WebKit view. WebKitGTK answers the page's `prefers-color-scheme` from
// GtkSettings' gtk-application-prefer-dark-theme (and the GTK theme's name)
// and follows that property live. GNOME and KDE publish the user's choice
// through the desktop portal's Settings interface instead
// (org.freedesktop.appearance color-scheme), so DesktopAppearance mirrors
// that value into GtkSettings, at start and on every SettingChanged. Without
// a session bus or a portal nothing changes and GTK's own answer stands.
//
// Ownership: main thread only. It holds a reference to its bus connection and
// its signal subscription, dropped in the destructor; the signal reaches it
// on the default main context.

#include "base/glib_ptr.h"

#include <functional>
#include <gio/gio.h>
#include <memory>

enum class ColorScheme { NoPreference, Dark, Light };

// The portal's numbers: 1 dark, 2 light, anything else no preference.
ColorScheme color_scheme_from_portal(guint32 value);

class DesktopAppearance {
public:
    using Changed = std::function<void(ColorScheme)>;

    // Calls `changed` with the portal's colour scheme on the session bus, once
    // the portal answers and on each change; never fails, since a desktop without a portal
    // keeps GTK's answer.
    static std::unique_ptr<DesktopAppearance> follow_desktop(Changed changed);

    // The same on a given connection to a message bus (tests use a private one).
    static std::unique_ptr<DesktopAppearance> follow_on(GObjectPtr<GDBusConnection> bus, Changed changed);

    ~DesktopAppearance();
    DesktopAppearance(DesktopAppearance const&) = delete;
    DesktopAppearance& operator=(DesktopAppearance const&) = delete;

private:
    DesktopAppearance(GObjectPtr<GDBusConnection> bus, Changed changed);
    static void on_read(GObject* source, GAsyncResult* result, gpointer self);

    GObjectPtr<GDBusConnection> m_bus;
    Changed m_changed;
    guint m_subscription = 0;
    // Cancels the first read when the object goes before its answer.
    GObjectPtr<GCancellable> m_cancellable;
    bool m_heard_change = false;
};

// Mirrors a colour scheme into GtkSettings' gtk-application-prefer-dark-theme,
// which WebKit follows; "no preference" goes back to GTK's own value.
DesktopAppearance::Changed gtk_dark_preference_follower();

// Whether GNOME's screen reader is on (org.gnome.desktop.a11y.applications
// screen-reader-enabled); false where that schema is not installed.
bool desktop_screen_reader_enabled();
