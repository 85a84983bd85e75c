// The desktop's colour scheme read from a fake desktop portal on a private
// session bus: the value at start, its changes, the variant wrappings of
// both portal versions, and no portal at all.

#include "desktop/desktop_appearance.h"
#include "base/glib_ptr.h"
#include "base/main_loop.h"

#include <gtest/gtest.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// GDBus checks incoming calls against this description, so a Read without exactly two strings, or
// a call to an undeclared method, is refused before on_call runs.
constexpr char const* PORTAL_XML = R"xml(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)xml";

// org.freedesktop.portal.Desktop answering color-scheme, on its own connection.
class FakePortal {
public:
    // Everything here blocks until done, so a portal is ready to be called once constructed. Its
    // answers still need the main loop: GDBus runs on_call on the main context of the thread that
    // registered the object.
    FakePortal(guint32 scheme, bool double_wrapped)
        : m_scheme(scheme)
        , m_double_wrapped(double_wrapped)
    {
        GError* error = nullptr;
        // This is the private bus, because g_test_dbus_up has put its address in the environment;
        // the fixture must therefore be set up before a portal is made.
        GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        // A connection of its own, not the shared one from g_bus_get_sync, makes the portal a
        // separate peer of the code under test. The message bus flag makes GDBus say Hello first,
        // which a bus daemon demands before any other message.
        m_connection.reset(g_dbus_connection_new_for_address_sync(address.get(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        EXPECT_TRUE(m_connection) << (error ? error->message : "");
        m_info = g_dbus_node_info_new_for_xml(PORTAL_XML, nullptr);
        static GDBusInterfaceVTable const vtable { on_call, nullptr, nullptr, {} };
        // The object is exported before the name is requested, so whoever finds the name also
        // finds the object. `this` goes in as a bare pointer, which is why the destructor
        // unregisters it.
        m_object = g_dbus_connection_register_object(m_connection.get(), "/org/freedesktop/portal/desktop",
            m_info->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariantPtr reply(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
        EXPECT_TRUE(reply) << (error ? error->message : "");
    }

    ~FakePortal()
    {
        g_dbus_connection_unregister_object(m_connection.get(), m_object);
        g_dbus_node_info_unref(m_info);
    }

    // Changes only what later Read calls return; no signal is sent, so followers already running
    // hear nothing.
    void answer(guint32 scheme, bool double_wrapped)
    {
        m_scheme = scheme;
        m_double_wrapped = double_wrapped;
    }

    // Broadcasts a change (the null destination means every subscriber) without touching what Read
    // returns. The "v" in the format wraps the number once.
    void change(char const* name_space, char const* key, guint32 scheme)
    {
        g_dbus_connection_emit_signal(m_connection.get(), nullptr, "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.Settings", "SettingChanged",
            g_variant_new("(ssv)", name_space, key, g_variant_new_uint32(scheme)), nullptr);
    }

private:
    // Read is the only method declared in PORTAL_XML, so the method name needs no check.
    static void on_call(GDBusConnection*, char const*, char const*, char const*, char const*, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* portal = static_cast<FakePortal*>(self);
        char const* name_space = nullptr;
        char const* key = nullptr;
        // "&s" borrows the strings from `parameters`, so they are not freed and are valid only as
        // long as it is.
        g_variant_get(parameters, "(&s&s)", &name_space, &key);
        if (std::string_view(name_space) != "org.freedesktop.appearance" || std::string_view(key) != "color-scheme") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such key");
            return;
        }
        // Read answered v(v(u)) before the portal's ReadOne existed, and v(u) in some versions.
        GVariant* value = g_variant_new_uint32(portal->m_scheme);
        // The "(v)" format below adds one wrapping itself. Scheme 1 thus goes out as v(u 1)
        // without this step and as v(v(u 1)) with it.
        if (portal->m_double_wrapped)
            value = g_variant_new_variant(value);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    }

    guint32 m_scheme;
    bool m_double_wrapped;
    GObjectPtr<GDBusConnection> m_connection;
    GDBusNodeInfo* m_info = nullptr;
    guint m_object = 0;
};

// Gives each test a bus daemon of its own, so names and subscriptions of one test cannot reach the
// next.
class DesktopAppearanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(m_bus);
    }
    void TearDown() override
    {
        // Also waits for the shared session connection to be finalized. The locals of a test body,
        // which hold references to it, are destroyed before TearDown runs.
        g_test_dbus_down(m_bus);
        g_object_unref(m_bus);
    }

    static GObjectPtr<GDBusConnection> session_bus()
    {
        return GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    }

    GTestDBus* m_bus = nullptr;
};

TEST_F(DesktopAppearanceTest, ReadsTheSchemeAtStartAndFollowsItsChanges)
{
    FakePortal portal(1, true);
    std::vector<ColorScheme> seen;
    auto appearance = DesktopAppearance::follow_on(session_bus(), [&](ColorScheme scheme) { seen.push_back(scheme); });
    ASSERT_TRUE(run_main_loop_until([&] { return !seen.empty(); }, 10s));
    ASSERT_EQ(seen, std::vector { ColorScheme::Dark });

    portal.change("org.freedesktop.appearance", "color-scheme", 2);
    ASSERT_TRUE(run_main_loop_until([&] { return seen.size() == 2; }, 10s));
    EXPECT_EQ(seen[1], ColorScheme::Light);

    // Another key of the namespace, or another namespace, changes nothing.
    portal.change("org.freedesktop.appearance", "accent-color", 1);
    portal.change("org.gnome.desktop.interface", "color-scheme", 1);
    // Signals from one connection arrive in order, so this one closes the check: had either signal
    // before it been accepted, seen[2] would be Dark (from the value 1) and not NoPreference.
    portal.change("org.freedesktop.appearance", "color-scheme", 0);
    ASSERT_TRUE(run_main_loop_until([&] { return seen.size() == 3; }, 10s));
    EXPECT_EQ(seen[2], ColorScheme::NoPreference);

    // A portal that wraps the value once is read the same.
    portal.answer(2, false);
    std::vector<ColorScheme> second;
    // The first follower is still alive here; this one makes its own read and so gets the new
    // answer.
    auto again = DesktopAppearance::follow_on(session_bus(), [&](ColorScheme scheme) { second.push_back(scheme); });
    ASSERT_TRUE(run_main_loop_until([&] { return !second.empty(); }, 10s));
    EXPECT_EQ(second, std::vector { ColorScheme::Light });
}

TEST_F(DesktopAppearanceTest, WithoutAPortalOrABusNothingIsReported)
{
    std::vector<ColorScheme> seen;
    auto appearance = DesktopAppearance::follow_on(session_bus(), [&](ColorScheme scheme) { seen.push_back(scheme); });
    auto without_bus = DesktopAppearance::follow_on(nullptr, [&](ColorScheme scheme) { seen.push_back(scheme); });
    // The condition is never true, so the loop runs for the whole time and gives a wrong report
    // the chance to arrive.
    run_main_loop_until([] { return false; }, 300ms);
    EXPECT_TRUE(seen.empty());
    // Gone before the portal answers: the late answer finds nothing to call.
    auto early = DesktopAppearance::follow_on(session_bus(), [&](ColorScheme scheme) { seen.push_back(scheme); });
    // No main loop has run since follow_on, so no answer can have been delivered before the object
    // goes.
    early.reset();
    run_main_loop_until([] { return false; }, 300ms);
    EXPECT_TRUE(seen.empty());
}

TEST(ColorSchemeFromPortal, MapsThePortalsNumbers)
{
    EXPECT_EQ(color_scheme_from_portal(0), ColorScheme::NoPreference);
    EXPECT_EQ(color_scheme_from_portal(1), ColorScheme::Dark);
    EXPECT_EQ(color_scheme_from_portal(2), ColorScheme::Light);
    EXPECT_EQ(color_scheme_from_portal(7), ColorScheme::NoPreference);
}

} // namespace
