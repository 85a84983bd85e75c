#include "desktop/single_instance.h"
#include "app/application_id.h"
#include "base/glib_ptr.h"
#include "base/log.h"

#include <gtk/gtk.h>

namespace {

class GtkSingleInstance final : public SingleInstance {
public:
    explicit GtkSingleInstance(GtkApplication* application)
        : m_application(application)
    {
        m_activate_handler = g_signal_connect(m_application, "activate", G_CALLBACK(on_activate_signal), this);
    }

    ~GtkSingleInstance() override { g_signal_handler_disconnect(m_application, m_activate_handler); }

    Role role() const override
    {
        return g_application_get_is_remote(G_APPLICATION(m_application)) ? Role::Secondary : Role::Primary;
    }

    void on_activate(std::function<void()> present) override { m_present = std::move(present); }

    GApplication* application() const override { return G_APPLICATION(m_application); }

private:
    static void on_activate_signal(GApplication*, gpointer data)
    {
        auto* self = static_cast<GtkSingleInstance*>(data);
        if (self->m_present)
            self->m_present();
    }

    // Never released: GLib leaves the bus cleanly only at the end of
    // g_application_run, which does not own our main loop, and finalizing a
    // registered GtkApplication outside it only earns a warning. The bus
    // name goes with the process.
    GtkApplication* m_application;
    gulong m_activate_handler = 0;
    std::function<void()> m_present;
};

}

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim()
{
    // GtkApplication rather than a plain GApplication: a later launch hands
    // over its startup notification, so the desktop lets the running window
    // come to the front instead of only flashing it.
    auto* application = gtk_application_new(application_id, G_APPLICATION_DEFAULT_FLAGS);
    std::unique_ptr<GtkSingleInstance> instance(new GtkSingleInstance(application));
    GError* raw_error = nullptr;
    if (!g_application_register(instance->application(), nullptr, &raw_error)) {
        GErrorPtr error(raw_error);
        return Error { std::string("cannot register ") + application_id + " on the session bus: " + error->message };
    }
    if (instance->role() == SingleInstance::Role::Secondary) {
        g_application_activate(instance->application());
        // The request leaves with the next flush of the bus connection;
        // this process ends right after.
        if (auto* bus = g_application_get_dbus_connection(instance->application()))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    } else if (!g_application_get_dbus_connection(instance->application())) {
        log_line(std::string("no session bus: a second launch of Loomdeck will open a second window"));
    }
    return std::unique_ptr<SingleInstance>(std::move(instance));
}
