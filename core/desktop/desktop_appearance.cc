/*
 * Follows the desktop's colour scheme over the session bus and passes it to a callback, and also
 * offers a callback that applies it to GTK and a query for the screen reader setting. The
 * constructor first subscribes to the portal's change signal and then asks for the current value
 * without waiting. Both replies go through the same unwrapping and mapping before the callback
 * runs. A flag shared by the two paths makes a change signal win over a late answer to the first
 * question. The destructor cancels the call and drops the subscription, since both hold a bare
 * pointer to the object.
 */
#include "desktop/desktop_appearance.h"
#include "base/log.h"

#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr char portal_name[] = "org.freedesktop.portal.Desktop";
constexpr char portal_path[] = "/org/freedesktop/portal/desktop";
constexpr char settings_interface[] = "org.freedesktop.portal.Settings";
constexpr char appearance_namespace[] = "org.freedesktop.appearance";
constexpr char color_scheme_key[] = "color-scheme";
// Long enough for a portal that starts on first use.
constexpr int portal_timeout_ms = 1500;

// Read answers the value wrapped in one or two variants, depending on the
// portal's version.
std::optional<guint32> unwrap_uint32(GVariant* value)
{
    // Takes a reference of its own, so the loop can release each wrapper as it goes. A 1 inside
    // two variants is unwrapped twice and gives 1; any other type at the core gives nothing.
    GVariantPtr inner(g_variant_ref(value));
    while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT))
        inner.reset(g_variant_get_variant(inner.get()));
    if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32))
        return std::nullopt;
    return g_variant_get_uint32(inner.get());
}

} // namespace

ColorScheme color_scheme_from_portal(guint32 value)
{
    switch (value) {
    case 1:
        return ColorScheme::Dark;
    case 2:
        return ColorScheme::Light;
    // Covers 0 as well as numbers that are not known here.
    default:
        return ColorScheme::NoPreference;
    }
}

std::unique_ptr<DesktopAppearance> DesktopAppearance::follow_desktop(Changed changed)
{
    GError* raw_error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    // Not fatal: the object is still made, but with no bus it subscribes to nothing and never
    // calls back.
    if (!bus)
        log_line("appearance: no session bus: " + std::string(error ? error->message : "unknown"));
    return follow_on(std::move(bus), std::move(changed));
}

std::unique_ptr<DesktopAppearance> DesktopAppearance::follow_on(GObjectPtr<GDBusConnection> bus, Changed changed)
{
    return std::unique_ptr<DesktopAppearance>(new DesktopAppearance(std::move(bus), std::move(changed)));
}

DesktopAppearance::DesktopAppearance(GObjectPtr<GDBusConnection> bus, Changed changed)
    : m_bus(std::move(bus))
    , m_changed(std::move(changed))
{
    if (!m_bus)
        return;
    // Subscribed before the value is read, so a change between the two steps is not lost. No
    // sender is named, so the signal is taken from any.
    m_subscription = g_dbus_connection_signal_subscribe(m_bus.get(), nullptr, settings_interface, "SettingChanged",
        portal_path, appearance_namespace, G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
        +[](GDBusConnection*, char const*, char const*, char const*, char const*, GVariant* parameters, gpointer self) {
            // g_variant_get requires a value of the matching type, so a signal of another shape is
            // dropped first.
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
                return;
            char const* name_space = nullptr;
            char const* key = nullptr;
            GVariant* raw_value = nullptr;
            // The two strings are borrowed from `parameters`, while the value comes with a
            // reference that has to be released.
            g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw_value);
            GVariantPtr value(raw_value);
            // The subscription matches on a namespace prefix and lets other keys through, so both
            // names are compared in full.
            if (std::string_view(name_space) != appearance_namespace || std::string_view(key) != color_scheme_key)
                return;
            auto* appearance = static_cast<DesktopAppearance*>(self);
            if (auto number = unwrap_uint32(value.get())) {
                // Set only for a usable value, so a malformed signal does not suppress the answer
                // to the first read.
                appearance->m_heard_change = true;
                appearance->m_changed(color_scheme_from_portal(*number));
            }
        },
        this, nullptr);
    // Asked without waiting: a slow portal must not hold the window back,
    // and WebKit follows the answer whenever it comes.
    m_cancellable.reset(g_cancellable_new());
    g_dbus_connection_call(m_bus.get(), portal_name, portal_path, settings_interface, "Read",
        g_variant_new("(ss)", appearance_namespace, color_scheme_key), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        portal_timeout_ms, m_cancellable.get(), on_read, this);
}

void DesktopAppearance::on_read(GObject* source, GAsyncResult* result, gpointer self)
{
    GError* raw_error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    GErrorPtr error(raw_error);
    // Cancelled: the object is gone.
    if (!reply && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    // The pointer may be used only from here on, as after a cancellation it no longer points to a
    // live object.
    auto* appearance = static_cast<DesktopAppearance*>(self);
    if (!reply) {
        log_line("appearance: no portal colour scheme: " + std::string(error ? error->message : "no answer"));
        return;
    }
    // A change heard meanwhile is newer than this answer.
    if (appearance->m_heard_change)
        return;
    // The reply is a tuple of one variant, so its child still needs unwrapping.
    GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    if (auto number = unwrap_uint32(value.get()))
        appearance->m_changed(color_scheme_from_portal(*number));
}

DesktopAppearance::~DesktopAppearance()
{
    // The callback still runs later with the cancelled error and returns before it touches the
    // object.
    if (m_cancellable)
        g_cancellable_cancel(m_cancellable.get());
    if (m_bus && m_subscription != 0)
        g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
}

DesktopAppearance::Changed gtk_dark_preference_follower()
{
    // GTK's own setting is read when the follower is made, before the follower can overwrite it.
    // Without a settings object it counts as FALSE.
    gboolean gtk_own = FALSE;
    if (auto* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-application-prefer-dark-theme", &gtk_own, nullptr);
    return [gtk_own](ColorScheme scheme) {
        auto* settings = gtk_settings_get_default();
        if (!settings)
            return;
        // With no preference the remembered value comes back: after Dark and then NoPreference, an
        // application that began light is light again.
        gboolean dark = scheme == ColorScheme::Dark ? TRUE : scheme == ColorScheme::Light ? FALSE : gtk_own;
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    };
}

bool desktop_screen_reader_enabled()
{
    auto* source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    std::unique_ptr<GSettingsSchema, GRelease<g_settings_schema_unref>> schema(
        g_settings_schema_source_lookup(source, "org.gnome.desktop.a11y.applications", TRUE));
    // GSettings ends the program when a schema or key is missing, so both are looked up before the
    // settings object is made.
    if (!schema || !g_settings_schema_has_key(schema.get(), "screen-reader-enabled"))
        return false;
    GObjectPtr<GSettings> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    return g_settings_get_boolean(settings.get(), "screen-reader-enabled");
}
