/*
 * Drives the Fn hotkey from an input device folder to a connected page, through a real bridge
 * server and a WebSocket client written out by hand. One test watches an empty folder and expects
 * a single error; the other makes a virtual keyboard through uinput and presses Fn on it. Server
 * and page share this thread, so a wait must run the main loop or nothing is answered. A page has
 * to be open before its first command, since the handshake answer is parsed ahead of the frames.
 */
#include "bridge/bridge_server.h"
#include "testing/temp_folder.h"
#include "commands/hotkey_commands.h"
#include "base/main_loop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;

char const* const TOKEN = "hotkey-test-token";
std::string const NO_KEYBOARD_ERROR = "Failed to register Fn hotkey. Grant read access to the input devices in "
                                      "/dev/input, for example by adding your user to the input group, then log in "
                                      "again and restart Loomdeck.";

// A page on the bridge, reduced to a WebSocket client on this thread. The
// server runs on the same main loop, so every wait iterates it.
class TestPage {
public:
    explicit TestPage(unsigned port)
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // The connect is made while the socket still blocks, so it is finished on return. Only
        // then is the socket switched to non-blocking, which pump() needs to stop when there is
        // nothing left to read.
        if (::connect(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
            ADD_FAILURE() << "connect: " << std::strerror(errno);
        ::fcntl(m_fd.get(), F_SETFL, O_NONBLOCK);
        std::string host = "127.0.0.1:" + std::to_string(port);
        send_bytes("GET /bridge?token=" + std::string(TOKEN) + " HTTP/1.1\r\nHost: " + host
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
    }

    // The comma runs pump() first and then yields m_open, so each round tests what has just been
    // read.
    bool wait_until_open() { return run_main_loop_until([this] { return pump(), m_open; }, 5s); }

    void send_command(int id, std::string const& cmd, Json args)
    {
        Json message = { { "id", id }, { "cmd", cmd }, { "args", std::move(args) } };
        std::string text = message.dump();
        // A client frame must be masked; an all-zero mask leaves the bytes as they are.
        std::string frame = "\x81";
        // The high bit marks a masked frame. A text of 5 bytes gives the length byte 0x85; one of
        // 300 bytes gives 0xFE, then 0x01 0x2C. The 8-byte length form is not written, so the text
        // must stay below 65536 bytes.
        if (text.size() < 126) {
            frame += static_cast<char>(0x80 | text.size());
        } else {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(text.size() >> 8);
            frame += static_cast<char>(text.size() & 0xFF);
        }
        frame.append(4, '\0');
        send_bytes(frame + text);
    }

    // Waits for a message that `matches`, up to `timeout`.
    bool wait_for(std::function<bool(Json const&)> const& matches, std::chrono::milliseconds timeout = 5s)
    {
        // Messages are never removed, so a wait also succeeds at once on a message that came
        // during an earlier wait.
        return run_main_loop_until([&] {
            pump();
            return std::any_of(m_messages.begin(), m_messages.end(), matches);
        }, timeout);
    }

    // Reads what is already in the socket but does not run the main loop, so an event the server
    // has yet to send is not counted.
    std::vector<Json> events_named(std::string const& name)
    {
        pump();
        std::vector<Json> found;
        for (auto const& message : m_messages)
            if (message.value("event", "") == name)
                found.push_back(message);
        return found;
    }

private:
    void send_bytes(std::string const& bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            ssize_t n = ::send(m_fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            // The trailing void() gives the return statement the void type that this function
            // needs.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return ADD_FAILURE() << "send: " << std::strerror(errno), void();
            // When the socket takes nothing, the main loop runs for a millisecond so that the
            // server on this thread can read and make room.
            if (n > 0)
                sent += n;
            else
                run_main_loop_until([] { return false; }, 1ms);
        }
    }

    // Takes in all bytes that have arrived, then the HTTP answer once, then every complete frame.
    // A partial head or frame stays in m_input for the next call.
    void pump()
    {
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(m_fd.get(), buffer, sizeof buffer, 0)) > 0)
            m_input.append(buffer, n);
        if (!m_open) {
            auto end = m_input.find("\r\n\r\n");
            if (end == std::string::npos)
                return;
            m_open = m_input.starts_with("HTTP/1.1 101");
            EXPECT_TRUE(m_open) << m_input.substr(0, end);
            // Only the head and its blank line go; bytes behind them are already the first frames.
            m_input.erase(0, end + 4);
        }
        while (read_frame()) { }
    }

    // Server frames are never masked.
    bool read_frame()
    {
        // False means that the frame is not complete yet. Nothing has been removed from m_input by
        // then, so the next call starts again at the same header.
        if (m_input.size() < 2)
            return false;
        auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(m_input[i])); };
        // The low seven bits are the length itself up to 125. The value 126 announces 2 more bytes
        // and 127 announces 8, highest byte first: 0x01 0x2C gives 1 * 256 + 44 = 300, with a
        // header of 4 bytes.
        std::uint64_t length = byte(1) & 0x7F;
        std::size_t header = 2;
        if (length >= 126) {
            std::size_t extra = length == 126 ? 2 : 8;
            if (m_input.size() < 2 + extra)
                return false;
            length = 0;
            for (std::size_t i = 0; i < extra; ++i)
                length = (length << 8) | byte(2 + i);
            header += extra;
        }
        if (m_input.size() < header + length)
            return false;
        // Opcode 1 is text. Other frames, such as ping or close, are taken off the input like the
        // rest but leave no message.
        bool is_text = (byte(0) & 0x0F) == 0x1;
        std::string payload = m_input.substr(header, length);
        m_input.erase(0, header + length);
        if (is_text) {
            Json message = Json::parse(payload);
            // Several messages may share one frame as an array.
            if (message.is_array())
                m_messages.insert(m_messages.end(), message.begin(), message.end());
            else
                m_messages.push_back(std::move(message));
        }
        return true;
    }

    UniqueFd m_fd;
    std::string m_input;
    bool m_open = false;
    std::vector<Json> m_messages;
};

// An event has no id, so it yields null, which equals no number. The id is captured by value
// because the predicate is used after this call has returned.
auto reply_to(int id)
{
    return [id](Json const& message) { return message.value("id", Json()) == id; };
}

auto event_named(std::string name)
{
    return [name](Json const& message) { return message.value("event", "") == name; };
}

// Port 0 lets the system choose a free port, which the tests then ask the server for. Only the
// hotkey rows are registered, with the folder that the test names.
struct Bridge {
    explicit Bridge(std::filesystem::path const& device_folder)
    {
        auto created = BridgeServer::create(0, TOKEN, embedded_assets());
        if (!created)
            ADD_FAILURE() << created.error().text;
        server = std::move(*created);
        register_hotkey_commands_watching(server->commands(), *server, device_folder);
    }

    std::unique_ptr<BridgeServer> server;
};

TEST(SetFnHotkeyMode, WithoutKeyboardsTheConnectedPageGetsTheErrorOnce)
{
    TempFolder no_devices;
    Bridge bridge(no_devices.path());
    TestPage page(bridge.server->port());
    ASSERT_TRUE(page.wait_until_open());

    page.send_command(1, "set_fn_hotkey_mode", { { "mode", "off" } });
    ASSERT_TRUE(page.wait_for(reply_to(1)));
    // The monitor looks for keyboards at the first mode command, even when the mode is off, so the
    // error arrives without Fn ever being chosen.
    ASSERT_TRUE(page.wait_for(event_named("fn-hotkey-error")));
    // A later mode change still succeeds and starts nothing again.
    page.send_command(2, "set_fn_hotkey_mode", { { "mode", "fn" } });
    ASSERT_TRUE(page.wait_for(reply_to(2)));

    auto errors = page.events_named("fn-hotkey-error");
    // Counted after the second reply, so that an error repeated by the mode change before it would
    // show.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], (Json { { "event", "fn-hotkey-error" }, { "payload", NO_KEYBOARD_ERROR } }));
    EXPECT_TRUE(page.wait_for([](Json const& message) { return message == Json { { "id", 2 }, { "ok", nullptr } }; }));
}

struct LibevdevFree {
    void operator()(libevdev* device) const { libevdev_free(device); }
};
struct UinputDestroy {
    void operator()(libevdev_uinput* device) const { libevdev_uinput_destroy(device); }
};

TEST(FnHotkeyEndToEnd, FnOnAVirtualKeyboardReachesTheConnectedPage)
{
    UniqueFd uinput(::open("/dev/uinput", O_RDWR | O_CLOEXEC));
    if (!uinput.is_valid())
        GTEST_SKIP() << "/dev/uinput is missing or cannot be opened (" << std::strerror(errno)
                     << "); this test needs it to create a virtual keyboard with an Fn key";

    std::unique_ptr<libevdev, LibevdevFree> description(libevdev_new());
    libevdev_set_name(description.get(), "Loomdeck test keyboard");
    // The keys must be enabled before the device is created, as its set of keys is fixed from then
    // on.
    for (unsigned key : { KEY_FN, KEY_SPACE, KEY_A })
        libevdev_enable_event_code(description.get(), EV_KEY, key, nullptr);
    libevdev_uinput* created = nullptr;
    // libevdev returns a negative errno value and does not set errno, hence strerror(-rc).
    int rc = libevdev_uinput_create_from_device(description.get(), uinput.get(), &created);
    if (rc < 0)
        GTEST_SKIP() << "cannot create a virtual keyboard through /dev/uinput (" << std::strerror(-rc) << ")";
    // Declared after `uinput`, so the device is destroyed before its descriptor closes; libevdev
    // leaves a descriptor passed in by the caller for the caller to close.
    std::unique_ptr<libevdev_uinput, UinputDestroy> keyboard(created);
    char const* node = libevdev_uinput_get_devnode(keyboard.get());
    ASSERT_NE(node, nullptr);
    // The node appears and becomes readable some time after the device is created, and the monitor
    // could not open it before that.
    ASSERT_TRUE(run_main_loop_until([node] { return ::access(node, R_OK) == 0; }, 5s)) << node << " never appeared";

    // The monitor takes a folder, so it watches the one that holds the new node, along with any
    // other devices in it.
    Bridge bridge(std::filesystem::path(node).parent_path());
    TestPage page(bridge.server->port());
    ASSERT_TRUE(page.wait_until_open());
    page.send_command(1, "set_fn_hotkey_mode", { { "mode", "fn" } });
    ASSERT_TRUE(page.wait_for(reply_to(1)));

    // The key source opens the keyboard on its own thread: press Fn until a
    // press lands after that, each press far enough from the last to pass
    // the debounce.
    bool received = false;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!received && std::chrono::steady_clock::now() < deadline) {
        // Value 1 presses the key and 0 releases it. Each needs its own SYN_REPORT, which ends the
        // group of events and lets readers see it.
        for (int value : { 1, 0 }) {
            libevdev_uinput_write_event(keyboard.get(), EV_KEY, KEY_FN, value);
            libevdev_uinput_write_event(keyboard.get(), EV_SYN, SYN_REPORT, 0);
        }
        received = page.wait_for(event_named("fn-hotkey"), 200ms);
    }
    ASSERT_TRUE(received) << "no fn-hotkey event reached the page";
    EXPECT_TRUE(page.events_named("fn-hotkey-error").empty());
    // Only the first event is compared, because several presses may have got through before the
    // loop saw one.
    EXPECT_EQ(page.events_named("fn-hotkey")[0], (Json { { "event", "fn-hotkey" }, { "payload", nullptr } }));
}

}
