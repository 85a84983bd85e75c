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

// How the notification service GIO talks to reads a body: the freedesktop
// service reads markup (<b>, <a href>, <img src> and entities); GNOME's own
// service and the desktop portal take plain text.
enum class NoticeBodyFormat { Markup, PlainText };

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
    NoticeBodyFormat m_body_format = NoticeBodyFormat::Markup;
    GObjectPtr<GApplication> m_own_application;
    GObjectPtr<GSimpleAction> m_action;
    Activated m_activated;
};

// The title and body come from what a program printed (an OSC 9 message,
// say): each is cut to a length a notification can show, and the body is
// escaped where the service reads it as markup, so that no tag, link or image
// a program writes reaches the service as such.
inline constexpr std::size_t MAX_NOTICE_TITLE_CHARACTERS = 120;
inline constexpr std::size_t MAX_NOTICE_BODY_CHARACTERS = 400;

// The body as sent: cut to `max_characters` (a cut one ends in "…"), then,
// for markup, with &, < and > written as entities.
std::string notice_body_text(std::string const& body, NoticeBodyFormat format,
    std::size_t max_characters = MAX_NOTICE_BODY_CHARACTERS);

// The format GIO's choice of service on `bus` reads, chosen as GIO chooses:
// the portal inside a sandbox or when asked for, GNOME's service when it runs,
// else the freedesktop one.
NoticeBodyFormat notice_body_format(GDBusConnection* bus);

// The notification for one terminal, with its default action bound to the
// terminal's id; exposed for the unit tests.
GObjectPtr<GNotification> build_terminal_notification(std::string const& terminal_id, std::string const& title,
    std::string const& body, NoticeBodyFormat format = NoticeBodyFormat::Markup);
// The id under which it is sent, so that a terminal has one at a time.
std::string terminal_notification_id(std::string const& terminal_id);
