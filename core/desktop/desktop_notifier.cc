#include "desktop/desktop_notifier.h"

GObjectPtr<GNotification> build_terminal_notification(std::string const& terminal_id, std::string const& title, std::string const& body)
{
    GObjectPtr<GNotification> notification(g_notification_new(title.c_str()));
    g_notification_set_body(notification.get(), body.c_str());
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
}

DesktopNotifier::~DesktopNotifier()
{
    g_signal_handlers_disconnect_by_data(m_action.get(), this);
    g_action_map_remove_action(G_ACTION_MAP(m_application), ACTION_NAME);
}

void DesktopNotifier::notify(std::string const& terminal_id, std::string const& title, std::string const& body)
{
    auto notification = build_terminal_notification(terminal_id, title, body);
    g_application_send_notification(m_application, terminal_notification_id(terminal_id).c_str(), notification.get());
}

void DesktopNotifier::on_activate(GSimpleAction*, GVariant* parameter, gpointer self)
{
    auto* notifier = static_cast<DesktopNotifier*>(self);
    if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING))
        notifier->m_activated(g_variant_get_string(parameter, nullptr));
}
