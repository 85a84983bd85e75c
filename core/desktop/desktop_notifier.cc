/*
 * Turns a terminal's title and body into a GNotification, sends it through a GApplication, and
 * hands an activation back as the terminal's id. Creation finds or registers the application; the
 * constructor then adds the activation action to it and settles the body format, which every later
 * notice uses. Text is first made valid UTF-8, then cut by characters, and the body is escaped
 * last if the service reads markup. The terminal's id travels as the target of the default action
 * and returns as the action's parameter.
 */
#include "desktop/desktop_notifier.h"
#include "base/utf8_text.h"

#include <cstring>
#include <unistd.h>

namespace {

// The first `max_characters` characters of valid UTF-8 `text`, with "…" in
// place of the last one when any were cut.
std::string cut_to_characters(std::string const& text, std::size_t max_characters)
{
    // Without this, `max_characters - 1` below would wrap around to the largest size and the text
    // would come back whole.
    if (max_characters == 0)
        return "";
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a character, so only first bytes are counted and a
        // cut never splits one.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;
        // `characters` counts those before `at`. With a limit of 5, "abcde" reaches 'e' at count
        // 4, finds nothing after it and is returned whole; "abcdef" finds 'f' and becomes "abcd…".
        if (characters == max_characters - 1) {
            // Room for this character and no more: keep it only when it is the last.
            std::size_t next = at + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
                ++next;
            return next == text.size() ? text : text.substr(0, at) + "…";
        }
        ++characters;
    }
    return text;
}

// Blocks the caller for up to two seconds; a failed or timed-out call counts as no owner.
bool bus_name_has_owner(GDBusConnection* bus, char const* name)
{
    GVariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

}

std::string notice_body_text(std::string const& body, NoticeBodyFormat format, std::size_t max_characters)
{
    // Cutting comes before escaping so that an entity is never cut in half. The limit therefore
    // counts characters as read, and the escaped text can be longer.
    auto cut = cut_to_characters(to_valid_utf8(body), max_characters);
    if (format == NoticeBodyFormat::PlainText)
        return cut;
    std::string escaped;
    escaped.reserve(cut.size());
    // Going byte by byte is sound in UTF-8: every byte of a multi-byte character is 0x80 or above
    // and cannot equal one of these three.
    for (char c : cut) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

NoticeBodyFormat notice_body_format(GDBusConnection* bus)
{
    char const* use_portal = g_getenv("GTK_USE_PORTAL");
    bool sandboxed = ::access("/.flatpak-info", F_OK) == 0 || g_getenv("SNAP");
    if (sandboxed || (use_portal && std::strcmp(use_portal, "1") == 0))
        return NoticeBodyFormat::PlainText;
    // `bus` is null when the application has no D-Bus connection; the answer is then Markup, the
    // escaped form.
    if (bus && bus_name_has_owner(bus, "org.gtk.Notifications"))
        return NoticeBodyFormat::PlainText;
    return NoticeBodyFormat::Markup;
}

GObjectPtr<GNotification> build_terminal_notification(std::string const& terminal_id, std::string const& title,
    std::string const& body, NoticeBodyFormat format)
{
    // The summary is plain text for every service.
    auto summary = cut_to_characters(to_valid_utf8(title), MAX_NOTICE_TITLE_CHARACTERS);
    GObjectPtr<GNotification> notification(g_notification_new(summary.c_str()));
    g_notification_set_body(notification.get(), notice_body_text(body, format).c_str());
    // The action is added to the application under its bare name, but a notification must refer to
    // it with the "app." prefix.
    std::string action = std::string("app.") + DesktopNotifier::ACTION_NAME;
    g_notification_set_default_action_and_target(notification.get(), action.c_str(), "s", terminal_id.c_str());
    return notification;
}

std::string terminal_notification_id(std::string const& terminal_id)
{
    return "terminal-" + terminal_id;
}

Result<std::unique_ptr<DesktopNotifier>> DesktopNotifier::create(Activated activated)
{
    GApplication* application = g_application_get_default();
    GObjectPtr<GApplication> own;
    if (!application) {
        own.reset(g_application_new(APPLICATION_ID, G_APPLICATION_NON_UNIQUE));
        GError* raw_error = nullptr;
        if (!g_application_register(own.get(), nullptr, &raw_error)) {
            GErrorPtr error(raw_error);
            return Error { std::string("desktop notifications are not available: ") + (error ? error->message : "unknown error") };
        }
        // Borrowed from `own`; moving that pointer into the notifier leaves the object where it
        // is, so this stays valid.
        application = own.get();
    }
    return std::unique_ptr<DesktopNotifier>(new DesktopNotifier(application, std::move(own), std::move(activated)));
}

DesktopNotifier::DesktopNotifier(GApplication* application, GObjectPtr<GApplication> own_application, Activated activated)
    : m_application(application)
    , m_own_application(std::move(own_application))
    , m_action(g_simple_action_new(ACTION_NAME, G_VARIANT_TYPE_STRING))
    , m_activated(std::move(activated))
{
    g_signal_connect(m_action.get(), "activate", G_CALLBACK(on_activate), this);
    g_action_map_add_action(G_ACTION_MAP(m_application), G_ACTION(m_action.get()));
    m_body_format = notice_body_format(g_application_get_dbus_connection(m_application));
}

DesktopNotifier::~DesktopNotifier()
{
    // A default application can outlive the notifier, and the handler holds a bare `this`, so both
    // the handler and the action must go.
    g_signal_handlers_disconnect_by_data(m_action.get(), this);
    g_action_map_remove_action(G_ACTION_MAP(m_application), ACTION_NAME);
}

void DesktopNotifier::notify(std::string const& terminal_id, std::string const& title, std::string const& body)
{
    auto notification = build_terminal_notification(terminal_id, title, body, m_body_format);
    g_application_send_notification(m_application, terminal_notification_id(terminal_id).c_str(), notification.get());
}

void DesktopNotifier::on_activate(GSimpleAction*, GVariant* parameter, gpointer self)
{
    auto* notifier = static_cast<DesktopNotifier*>(self);
    // The parameter is the target set in build_terminal_notification, the terminal's id.
    if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING))
        notifier->m_activated(g_variant_get_string(parameter, nullptr));
}
