// The desktop notifier against a fake notification service on a private
// session bus: what the service is asked to show, and the activation coming
// back as the terminal's id.

#include "desktop/desktop_notifier.h"
#include "base/glib_ptr.h"
#include "base/main_loop.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The interface GIO's freedesktop backend talks to. GDBus matches calls against it, so on_call can
// unpack the arguments of Notify without checking their types.
constexpr char const* SERVICE_XML = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)xml";

// One Notify call as the service received it, copied out of the message so that it outlives the
// call.
struct Shown {
    std::string summary;
    std::string body;
    // A flat list in which each action's id is followed by its label, so actions[0] is the id of
    // the first action.
    std::vector<std::string> actions;
};

// org.freedesktop.Notifications on its own connection to the private bus.
class FakeNotificationService {
public:
    // Returns only when the object is exported and the bus has answered the name request, so a
    // notifier made afterwards finds the service there. Calls are then answered while the test
    // runs the main loop.
    FakeNotificationService()
    {
        GError* error = nullptr;
        GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        // The service gets a connection of its own, so notices and activations really cross the
        // bus.
        m_connection.reset(g_dbus_connection_new_for_address_sync(address.get(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        EXPECT_TRUE(m_connection) << (error ? error->message : "");
        m_info = g_dbus_node_info_new_for_xml(SERVICE_XML, nullptr);
        static GDBusInterfaceVTable const vtable { on_call, nullptr, nullptr, {} };
        m_object = g_dbus_connection_register_object(m_connection.get(), "/org/freedesktop/Notifications",
            m_info->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariantPtr reply(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 0u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
        EXPECT_TRUE(reply) << (error ? error->message : "");
    }

    // Unregisters first, while the connection is still held, since on_call reaches this object
    // through a bare pointer.
    ~FakeNotificationService()
    {
        g_dbus_connection_unregister_object(m_connection.get(), m_object);
        g_dbus_node_info_unref(m_info);
    }

    // Plays the user's click. `id` must be one that Notify returned, as the client uses it to find
    // the notice meant.
    void invoke_action(std::uint32_t id, char const* action)
    {
        g_dbus_connection_emit_signal(m_connection.get(), nullptr, "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", id, action), nullptr);
    }

    // In order of arrival; the notice at index n was given the id n + 1.
    std::vector<Shown> shown;

private:
    // Answers each method on the main context, choosing by name. Every branch must reply, or the
    // caller would wait for its timeout.
    static void on_call(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* service = static_cast<FakeNotificationService*>(self);
        std::string name = method;
        if (name == "Notify") {
            char const *summary = nullptr, *body = nullptr;
            GVariantIter* actions = nullptr;
            // The nulls skip the sender's name, the replaced id, the icon, the hints and the
            // timeout. Summary and body are borrowed from `parameters`, while the iterator is
            // allocated and has to be freed.
            g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", nullptr, nullptr, nullptr, &summary, &body, &actions, nullptr, nullptr);
            Shown shown { summary, body, {} };
            char const* action = nullptr;
            while (g_variant_iter_loop(actions, "&s", &action))
                shown.actions.emplace_back(action);
            g_variant_iter_free(actions);
            service->shown.push_back(std::move(shown));
            // The size after the push serves as the id: the first notice gets 1, which is what the
            // tests pass to invoke_action. It is never 0, which the protocol does not allow as an
            // id.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", static_cast<guint32>(service->shown.size())));
        } else if (name == "GetCapabilities") {
            char const* capabilities[] = { "body", "actions", nullptr };
            // "^as" reads a null-terminated array, so the closing nullptr is needed.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "loomdeck", "1", "1.2"));
        } else {
            // CloseNotification ends up here; it returns no values, and null makes an empty reply.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GObjectPtr<GDBusConnection> m_connection;
    GDBusNodeInfo* m_info = nullptr;
    guint m_object = 0;
};

// Starts a bus daemon for each test and points the session bus address at it, so no notice reaches
// the real desktop.
class DesktopNotifierTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(m_bus);
    }
    void TearDown() override
    {
        // Waits for the shared session connection to go as well, so that the next test does not
        // inherit one to a stopped bus.
        g_test_dbus_down(m_bus);
        g_object_unref(m_bus);
    }
    GTestDBus* m_bus = nullptr;
};

TEST_F(DesktopNotifierTest, ShowsATerminalsNoticeAndHearsItActivated)
{
    FakeNotificationService service;
    // Declared before the notifier, whose callback writes to it by reference, so it is destroyed
    // after it.
    std::optional<std::string> activated;
    auto notifier = DesktopNotifier::create([&](std::string const& id) { activated = id; });
    ASSERT_TRUE(notifier) << notifier.error().text;

    (*notifier)->notify("w-17", "term-2 (claude) is waiting for you", "Build finished");
    // The service records the notice only when the main loop dispatches the call, so `shown`
    // cannot be read straight after notify.
    ASSERT_TRUE(run_main_loop_until([&] { return !service.shown.empty(); }, 10s));
    EXPECT_EQ(service.shown[0].summary, "term-2 (claude) is waiting for you");
    EXPECT_EQ(service.shown[0].body, "Build finished");
    ASSERT_FALSE(service.shown[0].actions.empty());
    EXPECT_EQ(service.shown[0].actions[0], "default");

    // The whole way back: the signal reaches GIO, which activates the application's action with
    // the stored target, and on_activate passes "w-17" to the callback.
    service.invoke_action(1, "default");
    ASSERT_TRUE(run_main_loop_until([&] { return activated.has_value(); }, 10s));
    EXPECT_EQ(*activated, "w-17");
}

// One notice per test, each ended by its activation: GIO's freedesktop
// backend crashes when it is finalized before it has taken the service's
// answer to a notice.
TEST_F(DesktopNotifierTest, APrintedMessageReachesTheServiceAsText)
{
    FakeNotificationService service;
    std::optional<std::string> activated;
    auto notifier = DesktopNotifier::create([&](std::string const& id) { activated = id; });
    ASSERT_TRUE(notifier) << notifier.error().text;

    (*notifier)->notify("w-1", "<i>title</i>", R"(<b>bold</b> & <a href="file:///etc/passwd">x</a><img src="file:///x.png"/>)");
    ASSERT_TRUE(run_main_loop_until([&] { return service.shown.size() == 1; }, 10s));
    EXPECT_EQ(service.shown[0].summary, "<i>title</i>"); // The summary is never markup.
    // The quotes arrive unchanged because only &, < and > are escaped; without the angle brackets
    // no tag is left for them to belong to.
    EXPECT_EQ(service.shown[0].body,
        "&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href=\"file:///etc/passwd\"&gt;x&lt;/a&gt;&lt;img src=\"file:///x.png\"/&gt;");

    service.invoke_action(1, "default");
    ASSERT_TRUE(run_main_loop_until([&] { return activated.has_value(); }, 10s));
    EXPECT_EQ(*activated, "w-1");
}

TEST_F(DesktopNotifierTest, ALongMessageReachesTheServiceCut)
{
    FakeNotificationService service;
    std::optional<std::string> activated;
    auto notifier = DesktopNotifier::create([&](std::string const& id) { activated = id; });
    ASSERT_TRUE(notifier) << notifier.error().text;

    (*notifier)->notify("w-2", std::string(100'000, 't'), std::string(100'000, 'b'));
    ASSERT_TRUE(run_main_loop_until([&] { return service.shown.size() == 1; }, 10s));
    // The "…" counts towards the limit: 119 letters and the mark make 120 here, and 399 and the
    // mark make 400 for the body.
    EXPECT_EQ(service.shown[0].summary, std::string(MAX_NOTICE_TITLE_CHARACTERS - 1, 't') + "…");
    EXPECT_EQ(service.shown[0].body, std::string(MAX_NOTICE_BODY_CHARACTERS - 1, 'b') + "…");

    service.invoke_action(1, "default");
    ASSERT_TRUE(run_main_loop_until([&] { return activated.has_value(); }, 10s));
    EXPECT_EQ(*activated, "w-2");
}

TEST(NoticeBodyText, IsEscapedForMarkupAndCutByCharacters)
{
    struct Case {
        char const* name;
        std::string body;
        NoticeBodyFormat format;
        std::size_t max;
        std::string sent;
    };
    // With a limit of 4 the Japanese text keeps three characters, nine bytes, before the "…". Six
    // "<" with a limit of 3 are cut to two and the mark, and only then escaped. An entity already
    // in the text has its & escaped again, so the reader sees it as it was printed. The byte 0xff,
    // invalid in UTF-8, becomes U+FFFD, three bytes long.
    Case const cases[] = {
        { "plain words", "Build finished", NoticeBodyFormat::Markup, 20, "Build finished" },
        { "entities already written", "&amp; <", NoticeBodyFormat::Markup, 20, "&amp;amp; &lt;" },
        { "plain text left alone", "<b>&</b>", NoticeBodyFormat::PlainText, 20, "<b>&</b>" },
        { "exactly the limit", "abcde", NoticeBodyFormat::Markup, 5, "abcde" },
        { "one over the limit", "abcdef", NoticeBodyFormat::Markup, 5, "abcd…" },
        { "cut between characters, not bytes", "日本語のテキスト", NoticeBodyFormat::Markup, 4, "日本語…" },
        { "cut before escaping", "<<<<<<", NoticeBodyFormat::Markup, 3, "&lt;&lt;…" },
        { "invalid bytes replaced", "a\xff", NoticeBodyFormat::Markup, 5, "a\xef\xbf\xbd" },
    };
    // The name is printed on failure, to tell which row of the table did not match.
    for (auto const& test : cases)
        EXPECT_EQ(notice_body_text(test.body, test.format, test.max), test.sent) << test.name;
}

}
