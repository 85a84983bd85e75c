/*
 * Runs the portal's key grabber, beneath the GlobalShortcuts registry, against a fake portal on a
 * private message bus. The fake has its own thread, main context and bus connection. A test
 * registers a shortcut, the fake records the calls that arrive, and the test then has the fake
 * send signals whose effects it awaits by running the main loop on its own thread. The records
 * pass between the two threads under the fake's mutex, while the events stay on the test thread. A
 * fake has to be constructed before the registry is opened, because opening fails when nobody owns
 * the portal's name.
 */
#include "desktop/portal_key_grabber.h"
#include "base/glib_ptr.h"
#include "base/main_loop.h"
#include "keys/portal_shortcuts.h"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr char const* portal_name = "org.freedesktop.portal.Desktop";
constexpr char const* portal_path = "/org/freedesktop/portal/desktop";

// GDBus checks incoming calls against this description and refuses unknown methods and wrong
// argument types, so the handlers below unpack their parameters without checks. The Request
// interface is not described: the fake exports no request objects and only emits their Response
// signal.
constexpr char const* portal_xml = R"xml(
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

// One shortcut as it arrived in a BindShortcuts call. The strings are copies that outlive the
// message, and a property the caller left out is an empty string.
struct BoundShortcut {
    std::string session_path;
    std::string id;
    std::string description;
    std::string preferred_trigger;
};

// How the fake answers BindShortcuts: at once, or only when the test says,
// as a portal does that shows the user a dialog.
enum class BindAnswer { Accept, Cancel, Defer };

// A stand-in for the desktop portal on a private bus: it owns the portal's
// name, answers CreateSession and BindShortcuts with a Response signal as
// the real one does, records what was bound and which sessions were closed,
// and emits Activated and Deactivated when the test asks.
//
// Ownership: its thread owns the main context on which its connection
// dispatches, from start to the destructor, which quits and joins it. The
// test thread reads the records under m_mutex; GDBus emits signals from any
// thread.
class FakePortal {
public:
    // Returns once the thread reports that it owns the portal's name, so the grabber can be opened
    // right after. The thread reports an empty string for success and the error's text otherwise.
    // Failures are added rather than asserted, because a fatal assertion returns from its
    // function, which a constructor cannot do.
    FakePortal(std::string const& address, BindAnswer bind_answer = BindAnswer::Accept)
        : m_bind_answer(bind_answer)
        , m_context(g_main_context_new())
        , m_loop(g_main_loop_new(m_context, FALSE))
    {
        std::promise<std::string> ready;
        auto started = ready.get_future();
        m_thread = std::thread([this, address, &ready] { run(address, ready); });
        if (started.wait_for(10s) != std::future_status::ready)
            ADD_FAILURE() << "the fake portal did not start";
        else if (auto failure = started.get(); !failure.empty())
            ADD_FAILURE() << "the fake portal did not start: " << failure;
    }

    ~FakePortal()
    {
        // The quit is queued on the fake's context instead of being called directly: a
        // g_main_loop_quit that comes before g_main_loop_run would be lost and the join would
        // hang. As a source it waits until the loop runs. If the thread failed to start its loop
        // and has let go of the context, the call simply runs here.
        g_main_context_invoke(m_context, +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, m_loop);
        // The loop and the context are released only after the join, since the thread uses both
        // until its last line.
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    std::vector<BoundShortcut> bound()
    {
        std::lock_guard lock(m_mutex);
        return m_bound;
    }

    std::vector<std::string> closed_sessions()
    {
        std::lock_guard lock(m_mutex);
        return m_closed_sessions;
    }

    // Applies to BindShortcuts calls that arrive from now on; a request already deferred still
    // needs answer_deferred.
    void set_bind_answer(BindAnswer answer)
    {
        std::lock_guard lock(m_mutex);
        m_bind_answer = answer;
    }

    // Answers the deferred BindShortcuts request, as the user's choice in
    // the dialog would.
    void answer_deferred(guint32 code)
    {
        std::string client, request_path;
        {
            // Only the copying happens under the lock; the signal is sent after it is released.
            std::lock_guard lock(m_mutex);
            client = m_client;
            request_path = m_deferred_request;
        }
        respond(client.c_str(), request_path, code, g_variant_new("a{sv}", nullptr));
    }

    // Sends the signal only to the connection that last called CreateSession, so a session must
    // have been created first. The session path and id are not checked against the records, which
    // lets tests send signals for foreign or closed sessions.
    void emit(char const* signal, std::string const& session_path, std::string const& id)
    {
        std::string destination;
        {
            std::lock_guard lock(m_mutex);
            destination = m_client;
        }
        g_dbus_connection_emit_signal(m_connection.get(), destination.c_str(), portal_path,
            "org.freedesktop.portal.GlobalShortcuts", signal,
            g_variant_new("(osta{sv})", session_path.c_str(), id.c_str(), guint64(1234), nullptr), nullptr);
    }

private:
    void run(std::string const& address, std::promise<std::string>& ready)
    {
        // Makes this thread the owner of the context, and makes the context the one on which GDBus
        // dispatches the objects registered below. Without it their method calls would go to the
        // default context, which belongs to the test thread.
        g_main_context_push_thread_default(m_context);
        GError* raw_error = nullptr;
        m_connection.reset(g_dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &raw_error));
        // From here each step runs only if the one before it succeeded, so raw_error is set at
        // most once and a null `owned` covers a failure at any of them.
        m_node.reset(m_connection ? g_dbus_node_info_new_for_xml(portal_xml, &raw_error) : nullptr);
        guint object = 0;
        if (m_node) {
            object = g_dbus_connection_register_object(m_connection.get(), portal_path,
                g_dbus_node_info_lookup_interface(m_node.get(), "org.freedesktop.portal.GlobalShortcuts"), &vtable, this,
                nullptr, &raw_error);
        }
        // The name is requested last: a client that sees the name owned also finds the object
        // already there.
        GVariant* owned = object ? g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                                       g_variant_new("(su)", portal_name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error)
                                 : nullptr;
        if (!owned) {
            GErrorPtr error(raw_error);
            ready.set_value(error->message);
            g_main_context_pop_thread_default(m_context);
            return;
        }
        g_variant_unref(owned);
        // `ready` is a local of the constructor, which may return as soon as the value is set, so
        // it must not be touched after this. Calls that arrive before the loop runs wait in the
        // context.
        ready.set_value("");
        g_main_loop_run(m_loop);
        for (auto id : m_session_objects)
            g_dbus_connection_unregister_object(m_connection.get(), id);
        g_dbus_connection_unregister_object(m_connection.get(), object);
        g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
        m_connection.reset();
        g_main_context_pop_thread_default(m_context);
    }

    // Turns a unique bus name into one element of an object path, where colons and dots are not
    // allowed: ":1.42" becomes "1_42". The first character is dropped unseen, so the name must be
    // a unique one.
    static std::string path_element(char const* sender)
    {
        std::string element = sender + 1;
        std::ranges::replace(element, '.', '_');
        return element;
    }

    // The looked-up pointer borrows from `options` and is copied on return. A key that is missing
    // or does not hold a string leaves the empty default.
    static std::string option(GVariant* options, char const* key)
    {
        char const* value = "";
        g_variant_lookup(options, key, "&s", &value);
        return value;
    }

    // Takes over the floating reference of `results`, so each call needs a newly made variant. The
    // tests use code 0 for acceptance and 1 for the user's refusal.
    void respond(char const* sender, std::string const& request_path, guint32 code, GVariant* results)
    {
        g_dbus_connection_emit_signal(m_connection.get(), sender, request_path.c_str(), "org.freedesktop.portal.Request",
            "Response", g_variant_new("(u@a{sv})", code, results), nullptr);
    }

    // Builds both paths from the caller's bus name and the tokens it chose, so the caller can work
    // them out before it calls. Sender ":1.5" with handle_token "a" gives a request path ending in
    // "/request/1_5/a".
    void create_session(char const* sender, GVariant* parameters, GDBusMethodInvocation* invocation)
    {
        GVariantPtr options(g_variant_get_child_value(parameters, 0));
        auto element = path_element(sender);
        auto request_path = std::string(portal_path) + "/request/" + element + "/" + option(options.get(), "handle_token");
        auto session_path = std::string(portal_path) + "/session/" + element + "/" + option(options.get(), "session_handle_token");
        // The session object is exported before the reply, so a Close sent as soon as the caller
        // knows the session finds it.
        m_session_objects.push_back(g_dbus_connection_register_object(m_connection.get(), session_path.c_str(),
            g_dbus_node_info_lookup_interface(m_node.get(), "org.freedesktop.portal.Session"), &vtable, this, nullptr, nullptr));
        {
            std::lock_guard lock(m_mutex);
            m_client = sender;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request_path.c_str()));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        // The handle travels as a string, not as an object path, which is how the portal's
        // interface types this result.
        g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session_path.c_str()));
        respond(sender, request_path, 0, g_variant_builder_end(&results));
    }

    void bind_shortcuts(char const* sender, GVariant* parameters, GDBusMethodInvocation* invocation)
    {
        char const* session_path = nullptr;
        GVariantIter* shortcuts = nullptr;
        char const* parent_window = nullptr;
        GVariant* raw_options = nullptr;
        // The "&" formats borrow from `parameters`, while the iterator and the options are owned
        // here: the first is freed below, the second by its GVariantPtr.
        g_variant_get(parameters, "(&oa(sa{sv})&s@a{sv})", &session_path, &shortcuts, &parent_window, &raw_options);
        GVariantPtr options(raw_options);
        char const* id = nullptr;
        GVariant* properties = nullptr;
        {
            // Recorded before the reply is sent, so a test whose registration has returned finds
            // its shortcut in bound().
            std::lock_guard lock(m_mutex);
            // g_variant_iter_loop releases `properties` itself on each round and at the end.
            // Leaving the loop early would leak the current one.
            while (g_variant_iter_loop(shortcuts, "(&s@a{sv})", &id, &properties)) {
                m_bound.push_back({ session_path, id, option(properties, "description"), option(properties, "preferred_trigger") });
            }
        }
        g_variant_iter_free(shortcuts);
        auto request_path = std::string(portal_path) + "/request/" + path_element(sender) + "/" + option(options.get(), "handle_token");
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request_path.c_str()));
        BindAnswer answer;
        {
            std::lock_guard lock(m_mutex);
            answer = m_bind_answer;
            // Stored whatever the answer is, and overwritten by each call: answer_deferred reaches
            // only the latest request.
            m_deferred_request = request_path;
        }
        if (answer != BindAnswer::Defer)
            respond(sender, request_path, answer == BindAnswer::Accept ? 0 : 1, g_variant_new("a{sv}", nullptr));
    }

    // Serves both interfaces. The last branch can only be Close, as GDBus lets through no method
    // that portal_xml does not declare, and there the object path is the session's. The object
    // stays exported, so a second Close would be recorded again.
    static void on_method(GDBusConnection*, char const* sender, char const* object_path, char const*, char const* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<FakePortal*>(data);
        std::string_view name = method;
        if (name == "CreateSession") {
            self->create_session(sender, parameters, invocation);
        } else if (name == "BindShortcuts") {
            self->bind_shortcuts(sender, parameters, invocation);
        } else {
            std::lock_guard lock(self->m_mutex);
            self->m_closed_sessions.push_back(object_path);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    static GVariant* on_get_property(GDBusConnection*, char const*, char const*, char const*, char const*, GError**, gpointer)
    {
        return g_variant_new_uint32(1);
    }

    static constexpr GDBusInterfaceVTable vtable { on_method, on_get_property, nullptr, {} };

    BindAnswer m_bind_answer;
    GMainContext* m_context;
    GMainLoop* m_loop;
    GObjectPtr<GDBusConnection> m_connection;
    std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> m_node;
    // Touched only on the fake's thread, hence without the lock.
    std::vector<guint> m_session_objects;
    // Guards m_bind_answer, m_client, m_deferred_request, m_bound and m_closed_sessions, which
    // both threads use.
    std::mutex m_mutex;
    std::string m_client;
    std::string m_deferred_request;
    std::vector<BoundShortcut> m_bound;
    std::vector<std::string> m_closed_sessions;
    std::thread m_thread;
};

// A message bus of the test's own (dbus-daemon --session), and the program's
// connection to it.
struct PortalKeyGrabberTest : testing::Test {
    void SetUp() override
    {
        m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(m_bus);
        address = g_test_dbus_get_bus_address(m_bus);
        GError* raw_error = nullptr;
        // Opened by address rather than taken from g_bus_get, whose shared connection normally
        // ends the process when the bus goes away. This bus goes down in TearDown, while the
        // grabber is still alive.
        connection.reset(g_dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &raw_error));
        ASSERT_TRUE(connection) << GErrorPtr(raw_error)->message;
    }

    void TearDown() override
    {
        // Drops only the fixture's reference. The grabber holds its own until the fixture is
        // destroyed, after TearDown.
        connection.reset();
        g_test_dbus_down(m_bus);
        g_object_unref(m_bus);
    }

    // The registry the page's commands use, over the portal's grabber. The
    // fake answers at once unless told to wait; the long default only keeps
    // a busy machine from passing for a user who has not answered yet.
    void open_registry(std::chrono::milliseconds confirmation_wait = 10s)
    {
        auto opened = open_portal_key_grabber_on(connection.get(), confirmation_wait);
        ASSERT_TRUE(opened) << opened.error().text;
        grabber = std::move(*opened);
        shortcuts = std::make_unique<GlobalShortcuts>([this]() -> Result<KeyGrabber*> { return grabber.get(); },
            [this](ShortcutEvent const& event) { events.push_back(event.shortcut + " " + event.state); });
    }

    // Runs the main loop because the portal's signals are dispatched there; merely sleeping would
    // never deliver them. Gives up with false after ten seconds.
    bool wait_for_events(std::size_t count)
    {
        return run_main_loop_until([&] { return events.size() >= count; }, 10s);
    }

    GTestDBus* m_bus = nullptr;
    std::string address;
    GObjectPtr<GDBusConnection> connection;
    std::unique_ptr<KeyGrabber> grabber;
    // Declared after the grabber, so it is destroyed before the grabber whose pointer it is given.
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::vector<std::string> events;
};

// The registered spelling is normalised for the portal, where "CommandOrControl+Shift+K" becomes
// "CTRL+SHIFT+k" as both id and trigger, yet the events carry the spelling that was registered.
TEST_F(PortalKeyGrabberTest, RegisteringBindsTheTriggerAndTheSignalsBecomePressAndRelease)
{
    FakePortal portal(address, BindAnswer::Accept);
    open_registry();
    ASSERT_TRUE(shortcuts->register_shortcut("CommandOrControl+Shift+K"));
    auto bound = portal.bound();
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].id, "CTRL+SHIFT+k");
    EXPECT_EQ(bound[0].preferred_trigger, "CTRL+SHIFT+k");
    EXPECT_EQ(bound[0].description, "Start or stop voice control (CTRL+SHIFT+k)");

    // Signals for another shortcut or another session are not ours; they are
    // sent first, so the signals that follow show they were passed over.
    portal.emit("Activated", bound[0].session_path, "CTRL+SHIFT+j");
    portal.emit("Activated", bound[0].session_path + "x", bound[0].id);
    portal.emit("Activated", bound[0].session_path, bound[0].id);
    ASSERT_TRUE(wait_for_events(1));
    portal.emit("Deactivated", bound[0].session_path, bound[0].id);
    ASSERT_TRUE(wait_for_events(2));
    EXPECT_EQ(events, (std::vector<std::string> { "CommandOrControl+Shift+K Pressed", "CommandOrControl+Shift+K Released" }));
}

TEST_F(PortalKeyGrabberTest, EachShortcutHasItsSessionAndUnregisteringClosesIt)
{
    FakePortal portal(address, BindAnswer::Accept);
    open_registry();
    ASSERT_TRUE(shortcuts->register_shortcut("F19"));
    ASSERT_TRUE(shortcuts->register_shortcut("Alt+Space"));
    auto bound = portal.bound();
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_NE(bound[0].session_path, bound[1].session_path);

    ASSERT_TRUE(shortcuts->unregister_shortcut("F19"));
    // The close reaches the fake on another thread, so the test waits for the record instead of
    // reading it at once.
    ASSERT_TRUE(run_main_loop_until([&] { return !portal.closed_sessions().empty(); }, 10s));
    EXPECT_EQ(portal.closed_sessions(), std::vector<std::string> { bound[0].session_path });
    portal.emit("Activated", bound[0].session_path, bound[0].id);
    portal.emit("Activated", bound[1].session_path, bound[1].id);
    ASSERT_TRUE(wait_for_events(1));
    EXPECT_EQ(events, std::vector<std::string> { "Alt+Space Pressed" });

    // A shortcut can be had again after it was given back.
    ASSERT_TRUE(shortcuts->register_shortcut("F19"));
    // Three binds, F19, Alt+Space and F19 again: the second F19 went to the portal anew.
    EXPECT_EQ(portal.bound().size(), 3u);
}

TEST_F(PortalKeyGrabberTest, RefusalsSayWhatTheUserCanDo)
{
    FakePortal portal(address, BindAnswer::Cancel);
    open_registry();
    auto registered = shortcuts->register_shortcut("F19");
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().text,
        "Cannot register shortcut \"F19\": the desktop's dialog was cancelled while binding the shortcut F19; set the "
        "shortcut again and accept it there");
    EXPECT_FALSE(shortcuts->is_registered("F19"));
    // The session made for it is not left behind.
    ASSERT_TRUE(run_main_loop_until([&] { return portal.closed_sessions().size() == 1; }, 10s));
    EXPECT_EQ(portal.closed_sessions()[0], portal.bound().at(0).session_path);
}

TEST_F(PortalKeyGrabberTest, AShortcutTheUserConfirmsLaterWorksOnceConfirmed)
{
    FakePortal portal(address, BindAnswer::Defer);
    // The fake stays silent, so registering takes this whole wait before it reports success; a
    // short one keeps the test quick.
    open_registry(200ms);
    // The registration does not wait for the user's dialog.
    ASSERT_TRUE(shortcuts->register_shortcut("F19"));
    EXPECT_TRUE(shortcuts->is_registered("F19"));
    auto bound = portal.bound();
    ASSERT_EQ(bound.size(), 1u);
    portal.answer_deferred(0);
    // The bus keeps the order of messages from one sender to one receiver, so the acceptance
    // arrives before this press.
    portal.emit("Activated", bound[0].session_path, bound[0].id);
    ASSERT_TRUE(wait_for_events(1));
    EXPECT_EQ(events, std::vector<std::string> { "F19 Pressed" });
    EXPECT_TRUE(portal.closed_sessions().empty());
}

TEST_F(PortalKeyGrabberTest, AShortcutTheUserRefusesLaterIsDropped)
{
    FakePortal portal(address, BindAnswer::Defer);
    open_registry(200ms);
    ASSERT_TRUE(shortcuts->register_shortcut("F19"));
    auto refused = portal.bound().at(0);
    portal.answer_deferred(1);
    // The closed session is the sign that the late refusal has been handled, so the steps below
    // start from a dropped shortcut.
    ASSERT_TRUE(run_main_loop_until([&] { return portal.closed_sessions().size() == 1; }, 10s));
    EXPECT_EQ(portal.closed_sessions()[0], refused.session_path);

    // Its signals are no longer ours; those of a shortcut bound since are.
    portal.set_bind_answer(BindAnswer::Accept);
    ASSERT_TRUE(shortcuts->register_shortcut("Alt+Space"));
    // Records are never removed, so the refused shortcut stays at 0 and this one is at 1.
    auto accepted = portal.bound().at(1);
    portal.emit("Activated", refused.session_path, refused.id);
    portal.emit("Activated", accepted.session_path, accepted.id);
    ASSERT_TRUE(wait_for_events(1));
    EXPECT_EQ(events, std::vector<std::string> { "Alt+Space Pressed" });
}

// No fake is started, so the portal's name has no owner on the private bus. The checks fix the
// message's beginning, its end and the portal's name, and leave the rest of the text open.
TEST_F(PortalKeyGrabberTest, WithoutAPortalOpeningSaysWhatTheUserCanDo)
{
    auto opened = open_portal_key_grabber_on(connection.get());
    ASSERT_FALSE(opened);
    auto const& text = opened.error().text;
    EXPECT_TRUE(text.starts_with("global shortcuts here go through the desktop portal, which offers none (")) << text;
    EXPECT_NE(text.find("org.freedesktop.portal.Desktop"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(std::string("); ") + portal_shortcut_remedy)) << text;
}

}
