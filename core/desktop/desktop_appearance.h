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
// Ownership: main thread only. It holds a reference to the session bus and
// its signal subscription, dropped in the destructor; the signal reaches it
// on the default main context.

#include "base/glib_ptr.h"

#include <gio/gio.h>
#include <memory>

enum class ColorScheme { NoPreference, Dark, Light };

// The portal's numbers: 1 dark, 2 light, anything else no preference.
ColorScheme color_scheme_from_portal(guint32 value);

class DesktopAppearance {
public:
    // Follows the portal on the session bus; never fails, since a desktop
    // without one keeps GTK's answer.
    static std::unique_ptr<DesktopAppearance> follow_desktop();

    ~DesktopAppearance();
    DesktopAppearance(DesktopAppearance const&) = delete;
    DesktopAppearance& operator=(DesktopAppearance const&) = delete;

private:
    explicit DesktopAppearance(GObjectPtr<GDBusConnection> bus);
    void apply(ColorScheme scheme);

    GObjectPtr<GDBusConnection> m_bus;
    guint m_subscription = 0;
    // GTK's own answer, which "no preference" goes back to.
    gboolean m_gtk_prefers_dark = FALSE;
};

// Whether GNOME's screen reader is on (org.gnome.desktop.a11y.applications
// screen-reader-enabled); false where that schema is not installed.
bool desktop_screen_reader_enabled();
