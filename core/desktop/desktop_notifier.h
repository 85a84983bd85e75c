#pragma once

// Desktop notifications about terminals, through GIO's GNotification and
// whatever notification service the desktop runs. GNotification sends on
// behalf of a registered GApplication: the default application when the
// process has one, otherwise one this notifier registers itself (non-unique,
// so it never stands in the way of a second instance). Activating a
// notification runs the callback with the terminal's id.
//
// Ownership: main thread only; owns its application (when it made one) and
// the activation action. GIO's notification backend does not keep the
// application alive through its D-Bus calls, so a notifier that made its own
// application lives as long as the window, which outlives every call.

#include "base/glib_ptr.h"
#include "base/result.h"

#include <functional>
#include <gio/gio.h>
#include <memory>
#include <string>

class DesktopNotifier {
public:
    static constexpr char const* APPLICATION_ID = "dev.loomdeck.Loomdeck";
    static constexpr char const* ACTION_NAME = "focus-terminal";

    using Activated = std::function<void(std::string const& terminal_id)>;

    static Result<std::unique_ptr<DesktopNotifier>> create(Activated activated);
    ~DesktopNotifier();
    DesktopNotifier(DesktopNotifier const&) = delete;
    DesktopNotifier& operator=(DesktopNotifier const&) = delete;

    // One notification per terminal: a newer one replaces the one before.
    void notify(std::string const& terminal_id, std::string const& title, std::string const& body);

private:
    DesktopNotifier(GApplication* application, GObjectPtr<GApplication> own_application, Activated activated);
    static void on_activate(GSimpleAction* action, GVariant* parameter, gpointer self);

    GApplication* m_application; // Borrowed when it is the default one, else m_own_application.
    GObjectPtr<GApplication> m_own_application;
    GObjectPtr<GSimpleAction> m_action;
    Activated m_activated;
};

// The notification for one terminal, with its default action bound to the
// terminal's id; exposed for the unit tests.
GObjectPtr<GNotification> build_terminal_notification(std::string const& terminal_id, std::string const& title, std::string const& body);
// The id under which it is sent, so that a terminal has one at a time.
std::string terminal_notification_id(std::string const& terminal_id);
