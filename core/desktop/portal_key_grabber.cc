#include "desktop/portal_key_grabber.h"
#include "app/application_id.h"
#include "keys/portal_shortcuts.h"
#include "base/glib_ptr.h"
#include "base/log.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char const* portal_name = "org.freedesktop.portal.Desktop";
constexpr char const* portal_path = "/org/freedesktop/portal/desktop";
constexpr char const* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
constexpr char const* request_interface = "org.freedesktop.portal.Request";
constexpr char const* session_interface = "org.freedesktop.portal.Session";
// Method calls themselves return at once: only their Response waits for the user.
constexpr int call_timeout_ms = 5000;

std::string dbus_error_text(GError* raw_error)
{
    GErrorPtr error(raw_error);
    if (g_dbus_error_is_remote_error(error.get()))
        g_dbus_error_strip_remote_error(error.get());
    return error->message;
}

std::string duration_text(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " seconds";
    return std::to_string(duration.count()) + " ms";
}

// Fire and forget: closing what the portal holds for us needs no answer,
// and the portal closes it anyway when our connection goes.
void close_portal_object(GDBusConnection* connection, std::string const& path, char const* interface)
{
    g_dbus_connection_call(connection, portal_name, path.c_str(), interface, "Close", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr, nullptr);
}

// The Response signal of one portal request, subscribed before the request
// is made (so it cannot be missed) on a main context of its own: waiting
// for it runs nothing else of the program, in particular no command of the
// page in the middle of the one that asked for the shortcut.
class ResponseWait {
public:
    ResponseWait(GDBusConnection* connection, std::string const& request_path)
        : m_connection(connection)
        , m_context(g_main_context_new())
    {
        g_main_context_push_thread_default(m_context.get());
        m_subscription = g_dbus_connection_signal_subscribe(connection, portal_name, request_interface, "Response",
            request_path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, this, nullptr);
        g_main_context_pop_thread_default(m_context.get());
    }
    ~ResponseWait() { g_dbus_connection_signal_unsubscribe(m_connection, m_subscription); }
    ResponseWait(ResponseWait const&) = delete;
    ResponseWait& operator=(ResponseWait const&) = delete;

    // The response code and results, or none when `timeout` passed first.
    GVariantPtr wait(std::chrono::milliseconds timeout)
    {
        bool timed_out = false;
        GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
        g_source_set_callback(
            timer,
            +[](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &timed_out, nullptr);
        g_source_attach(timer, m_context.get());
        while (!m_response && !timed_out)
            g_main_context_iteration(m_context.get(), TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
        return std::move(m_response);
    }

private:
    static void on_response(GDBusConnection*, char const*, char const*, char const*, char const*, GVariant* parameters, gpointer data)
    {
        auto* self = static_cast<ResponseWait*>(data);
        if (!self->m_response && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
            self->m_response.reset(g_variant_ref(parameters));
    }

    GDBusConnection* m_connection;
    MainContextPtr m_context;
    guint m_subscription = 0;
    GVariantPtr m_response;
};

// A signal subscription on the default main context, dropped with this.
class SignalSubscription {
public:
    SignalSubscription() = default;
    SignalSubscription(GDBusConnection* connection, guint id)
        : m_connection(connection)
        , m_id(id)
    {
    }
    SignalSubscription(SignalSubscription&& other) noexcept
        : m_connection(other.m_connection)
        , m_id(std::exchange(other.m_id, 0))
    {
    }
    SignalSubscription& operator=(SignalSubscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_connection = other.m_connection;
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    ~SignalSubscription() { reset(); }

    // GDBus calls no callback of a subscription once it is dropped, even
    // one already queued, so dropping it inside its own callback is safe.
    void reset()
    {
        if (m_id)
            g_dbus_connection_signal_unsubscribe(m_connection, m_id);
        m_id = 0;
    }

private:
    GDBusConnection* m_connection = nullptr;
    guint m_id = 0;
};

class PortalKeyGrabber final : public KeyGrabber {
public:
    PortalKeyGrabber(GDBusConnection* connection, std::chrono::milliseconds confirmation_wait)
        : m_connection(G_DBUS_CONNECTION(g_object_ref(connection)))
        , m_confirmation_wait(confirmation_wait)
    {
        // Request and session paths carry our unique name, ":1.42" as "1_42".
        std::string sender = g_dbus_connection_get_unique_name(connection);
        if (sender.starts_with(':'))
            sender.erase(0, 1);
        std::ranges::replace(sender, '.', '_');
        m_sender_element = sender;
        // Both signals share their arguments; the member name tells them apart.
        m_shortcut_signals = SignalSubscription(connection,
            g_dbus_connection_signal_subscribe(connection, portal_name, shortcuts_interface, nullptr, portal_path, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, on_shortcut_signal, this, nullptr));
    }

    ~PortalKeyGrabber() override
    {
        for (auto const& binding : m_bindings)
            close_portal_object(m_connection.get(), binding.session_path, session_interface);
    }

    Status grab(Accelerator const& accelerator, Action on_action) override
    {
        auto trigger = portal_trigger(accelerator);
        auto session = create_session();
        if (!session)
            return session.release_error();
        Binding binding { trigger, std::move(*session), std::move(on_action), {}, {} };
        if (auto bound = bind(binding); !bound) {
            close_portal_object(m_connection.get(), binding.session_path, session_interface);
            return bound;
        }
        m_bindings.push_back(std::move(binding));
        return ok();
    }

    void ungrab(Accelerator const& accelerator) override
    {
        auto binding = std::ranges::find(m_bindings, portal_trigger(accelerator), &Binding::shortcut_id);
        if (binding == m_bindings.end())
            return;
        close_portal_object(m_connection.get(), binding->session_path, session_interface);
        m_bindings.erase(binding);
    }

private:
    struct Binding {
        std::string shortcut_id; // the trigger we asked for; the user may pick another in the portal
        std::string session_path;
        Action action;
        // While the user has not yet answered the portal's dialog: the
        // request that waits for it.
        std::string confirmation_request;
        SignalSubscription confirmation;
    };

    std::string next_token() { return "loomdeck" + std::to_string(++m_token_count); }

    std::string request_path(std::string const& token) const
    {
        return std::string(portal_path) + "/request/" + m_sender_element + "/" + token;
    }

    // Calls `method`, whose options carry the token of `request_path` as
    // their handle_token; the error names `what` was asked.
    Status call(char const* method, GVariant* parameters, std::string const& request_path, std::string const& what)
    {
        GError* raw_error = nullptr;
        GVariantPtr reply(g_dbus_connection_call_sync(m_connection.get(), portal_name, portal_path, shortcuts_interface,
            method, parameters, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &raw_error));
        if (!reply)
            return Error { "the desktop portal refused " + what + ": " + dbus_error_text(raw_error) + "; " + portal_shortcut_remedy };
        char const* handle = nullptr;
        g_variant_get(reply.get(), "(&o)", &handle);
        // The portal derives the path from our name and token, which is how
        // the Response can be subscribed before the call.
        if (request_path != handle) {
            close_portal_object(m_connection.get(), handle, request_interface);
            return Error { "the desktop portal answered " + what + " on " + handle + " instead of " + request_path };
        }
        return ok();
    }

    static Result<GVariantPtr> response_results(GVariant* response, std::string const& what)
    {
        guint32 code = 0;
        GVariant* raw_results = nullptr;
        g_variant_get(response, "(u@a{sv})", &code, &raw_results);
        GVariantPtr results(raw_results);
        if (auto status = portal_response_status(code, what); !status)
            return status.release_error();
        return results;
    }

    // Creating a session asks the user nothing, so its answer is awaited.
    Result<std::string> create_session()
    {
        auto token = next_token();
        auto path = request_path(token);
        std::string what = "a global shortcuts session";
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
        ResponseWait response(m_connection.get(), path);
        if (auto called = call("CreateSession", g_variant_new("(a{sv})", &options), path, what); !called)
            return called.release_error();
        auto answer = response.wait(std::chrono::milliseconds(call_timeout_ms));
        if (!answer) {
            close_portal_object(m_connection.get(), path, request_interface);
            return Error { "the desktop portal did not answer the request for " + what + " within "
                + duration_text(std::chrono::milliseconds(call_timeout_ms)) + "; " + portal_shortcut_remedy };
        }
        auto results = response_results(answer.get(), what);
        if (!results)
            return results.release_error();
        // Documented as a string, though it names an object path.
        GVariantPtr handle(g_variant_lookup_value(results->get(), "session_handle", nullptr));
        if (handle && (g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) || g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH)))
            return std::string(g_variant_get_string(handle.get(), nullptr));
        return Error { "the desktop portal created a global shortcuts session without naming it" };
    }

    // Binding may show the user a dialog. A portal that needs no dialog
    // answers within the confirmation wait, and its refusal is the
    // registration's error. Beyond that the user is reading a dialog:
    // waiting for them would freeze the window (and desktops then offer to
    // kill it), so the shortcut counts as registered and a later refusal
    // drops it with a log line.
    // FIXME: the page learns of a refusal after the wait only from the log;
    // telling it needs commands that answer later.
    Status bind(Binding& binding)
    {
        auto const& trigger = binding.shortcut_id;
        auto description = "Start or stop voice control (" + trigger + ")";
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description.c_str()));
        g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_builder_add(&shortcuts, "(sa{sv})", trigger.c_str(), &properties);
        auto token = next_token();
        auto path = request_path(token);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        auto parameters = g_variant_new("(oa(sa{sv})sa{sv})", binding.session_path.c_str(), &shortcuts, "", &options);

        ResponseWait response(m_connection.get(), path);
        SignalSubscription later(m_connection.get(),
            g_dbus_connection_signal_subscribe(m_connection.get(), portal_name, request_interface, "Response", path.c_str(),
                nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_late_confirmation, this, nullptr));
        auto what = "binding the shortcut " + trigger;
        if (auto called = call("BindShortcuts", parameters, path, what); !called)
            return called;
        if (auto answer = response.wait(m_confirmation_wait)) {
            auto results = response_results(answer.get(), what);
            if (!results)
                return results.release_error();
            return ok();
        }
        log_line("global shortcut " + trigger + ": waiting for the user to confirm it in the desktop's dialog");
        binding.confirmation_request = path;
        binding.confirmation = std::move(later);
        return ok();
    }

    static void on_late_confirmation(GDBusConnection*, char const*, char const* object_path, char const*, char const*,
        GVariant* parameters, gpointer data)
    {
        auto* self = static_cast<PortalKeyGrabber*>(data);
        auto binding = std::ranges::find(self->m_bindings, std::string_view(object_path), &Binding::confirmation_request);
        if (binding == self->m_bindings.end() || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
            return;
        binding->confirmation.reset();
        binding->confirmation_request.clear();
        auto results = response_results(parameters, "binding the shortcut " + binding->shortcut_id);
        if (results) {
            log_line("global shortcut " + binding->shortcut_id + ": confirmed");
            return;
        }
        log_line("global shortcut " + binding->shortcut_id + " is not bound: " + results.error().text);
        close_portal_object(self->m_connection.get(), binding->session_path, session_interface);
        self->m_bindings.erase(binding);
    }

    static void on_shortcut_signal(GDBusConnection*, char const*, char const*, char const*, char const* member,
        GVariant* parameters, gpointer data)
    {
        auto* self = static_cast<PortalKeyGrabber*>(data);
        std::string_view signal = member;
        if ((signal != "Activated" && signal != "Deactivated") || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
            return;
        char const* session_path = nullptr;
        char const* shortcut_id = nullptr;
        g_variant_get(parameters, "(&o&sta{sv})", &session_path, &shortcut_id, nullptr, nullptr);
        auto binding = std::ranges::find_if(self->m_bindings, [&](Binding const& binding) {
            return binding.session_path == session_path && binding.shortcut_id == shortcut_id;
        });
        if (binding == self->m_bindings.end())
            return;
        // Copied: the page may unregister the shortcut in answer.
        auto action = binding->action;
        action(signal == "Activated");
    }

    // Declared first, so that it outlives the subscriptions below.
    GObjectPtr<GDBusConnection> m_connection;
    std::chrono::milliseconds m_confirmation_wait;
    std::string m_sender_element;
    unsigned m_token_count = 0;
    std::vector<Binding> m_bindings;
    SignalSubscription m_shortcut_signals;
};

// A program not started from a sandbox is known to the portal by the
// systemd unit that a desktop starts it in; one started from a terminal
// names itself, so that the portal's dialog and settings show Loomdeck. The
// portal accepts this only as the first call on a connection and older
// portals lack it, so a refusal changes nothing.
void register_with_portal(GDBusConnection* connection)
{
    GError* raw_error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(connection, portal_name, portal_path, "org.freedesktop.host.portal.Registry",
        "Register", g_variant_new("(sa{sv})", application_id, nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms,
        nullptr, &raw_error));
    if (!reply)
        g_error_free(raw_error);
}

}

Result<std::unique_ptr<KeyGrabber>> open_portal_key_grabber_on(GDBusConnection* connection, std::chrono::milliseconds confirmation_wait)
{
    register_with_portal(connection);
    GError* raw_error = nullptr;
    GVariantPtr version(g_dbus_connection_call_sync(connection, portal_name, portal_path, "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", shortcuts_interface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        call_timeout_ms, nullptr, &raw_error));
    if (!version)
        return Error { "global shortcuts here go through the desktop portal, which offers none ("
            + dbus_error_text(raw_error) + "); " + portal_shortcut_remedy };
    return std::unique_ptr<KeyGrabber>(new PortalKeyGrabber(connection, confirmation_wait));
}

Result<std::unique_ptr<KeyGrabber>> open_portal_key_grabber()
{
    GError* raw_error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    if (!bus)
        return Error { "global shortcuts here go through the desktop portal on the session bus, which cannot be reached ("
            + dbus_error_text(raw_error) + "); " + portal_shortcut_remedy };
    return open_portal_key_grabber_on(bus.get());
}
