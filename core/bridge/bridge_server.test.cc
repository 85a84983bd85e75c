// The bridge server through real loopback sockets: a blocking client runs on
// its own thread while the test thread runs the main loop.

#include "bridge/bridge_server.h"
#include "base/main_loop.h"

#include <arpa/inet.h>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace {

class RawClient {
public:
    explicit RawClient(unsigned port)
    {
        m_fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        timeval timeout { 10, 0 };
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
            m_fd.reset();
    }

    void send_all(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t n = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }

    // Reads until `done(received)` or the peer closes; returns everything.
    std::string read_until(std::function<bool(std::string const&)> const& done)
    {
        char buffer[4096];
        while (!done(m_received)) {
            ssize_t n = ::recv(m_fd.get(), buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            m_received.append(buffer, static_cast<size_t>(n));
        }
        return m_received;
    }

    // Reads an HTTP response head and returns it, keeping any bytes that
    // arrived behind it (a frame may come in the same segment).
    std::string read_head()
    {
        read_until([](std::string const& bytes) { return bytes.find("\r\n\r\n") != std::string::npos; });
        auto end = m_received.find("\r\n\r\n");
        if (end == std::string::npos)
            return std::exchange(m_received, {});
        auto head = m_received.substr(0, end + 4);
        m_received.erase(0, end + 4);
        return head;
    }

    // One masked client frame.
    void send_frame(WebSocketOpcode opcode, std::string_view payload, bool is_final = true)
    {
        std::string frame;
        frame.push_back(static_cast<char>((is_final ? 0x80 : 0) | static_cast<uint8_t>(opcode)));
        if (payload.size() < 126) {
            frame.push_back(static_cast<char>(0x80 | payload.size()));
        } else {
            frame.push_back(static_cast<char>(0x80 | 126));
            frame.push_back(static_cast<char>(payload.size() >> 8));
            frame.push_back(static_cast<char>(payload.size() & 0xff));
        }
        unsigned char const mask[4] = { 0x12, 0x34, 0x56, 0x78 };
        frame.append(reinterpret_cast<char const*>(mask), 4);
        for (size_t i = 0; i < payload.size(); ++i)
            frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
        send_all(frame);
    }

    // The payload of the next server frame, with its first byte.
    std::string read_text_frame() { return read_frame().second; }

    std::pair<uint8_t, std::string> read_frame()
    {
        auto has_frame = [](std::string const& bytes) {
            if (bytes.size() < 2)
                return false;
            size_t length = static_cast<uint8_t>(bytes[1]) & 0x7f, header = 2;
            if (length == 126) {
                if (bytes.size() < 4)
                    return false;
                length = (static_cast<uint8_t>(bytes[2]) << 8) | static_cast<uint8_t>(bytes[3]);
                header = 4;
            }
            return bytes.size() >= header + length;
        };
        read_until(has_frame);
        if (!has_frame(m_received))
            return { 0, "<no frame>" };
        auto first_byte = static_cast<uint8_t>(m_received[0]);
        size_t length = static_cast<uint8_t>(m_received[1]) & 0x7f, header = 2;
        if (length == 126) {
            length = (static_cast<uint8_t>(m_received[2]) << 8) | static_cast<uint8_t>(m_received[3]);
            header = 4;
        }
        auto payload = m_received.substr(header, length);
        m_received.erase(0, header + length);
        return { first_byte, payload };
    }

    bool is_connected() const { return m_fd.is_valid(); }

private:
    UniqueFd m_fd;
    std::string m_received;
};

std::string upgrade_request(unsigned port, std::string const& token, std::string const& extra_headers = "")
{
    return "GET /bridge?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        + extra_headers + "\r\n";
}

class BridgeServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto created = BridgeServer::create(0, "token123", embedded_assets());
        ASSERT_TRUE(created.has_value()) << created.error().text;
        server = std::move(*created);
        server->commands().add({ "echo", { { "text", ArgType::String } },
            [](CommandContext const&, CommandArgs const& args) -> Result<Json> { return Json(args.string("text")); } });
        server->on_connection_closed([this](ConnectionId) { ++closed_connections; });
    }

    // Runs `client_side` on a thread while this thread runs the main loop.
    template<typename Function>
    auto with_client(Function client_side)
    {
        auto future = std::async(std::launch::async, client_side);
        bool finished = run_main_loop_until(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(20));
        EXPECT_TRUE(finished);
        return future.get();
    }

    std::unique_ptr<BridgeServer> server;
    int closed_connections = 0;
};

TEST_F(BridgeServerTest, ServesTheDocumentForUnknownPaths)
{
    auto port = server->port();
    auto response = with_client([port] {
        RawClient client(port);
        client.send_all("GET /some/route HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        return client.read_until([](std::string const&) { return false; });
    });
    EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
    EXPECT_NE(response.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_TRUE(response.ends_with("<div id=\"root\"></div>\n"));
}

TEST_F(BridgeServerTest, RefusesUpgradesThatFailTheChecks)
{
    auto port = server->port();
    std::vector<std::string> const refused = {
        upgrade_request(port, "wrong"),
        upgrade_request(port, "token123", "Origin: http://evil.example\r\n"),
        "GET /bridge?token=token123 HTTP/1.1\r\nHost: evil.example:" + std::to_string(port)
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: x\r\n\r\n",
        "GET /bridge?token=token123 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n",
    };
    for (auto const& request : refused) {
        auto response = with_client([port, request] {
            RawClient client(port);
            client.send_all(request);
            return client.read_head();
        });
        EXPECT_TRUE(response.starts_with("HTTP/1.1 403 Forbidden\r\n")) << request << "\n→ " << response;
    }
    EXPECT_EQ(server->websocket_count(), 0u);
}

TEST_F(BridgeServerTest, AnswersCommandsAndBadFramesOnOneConnection)
{
    auto port = server->port();
    auto replies = with_client([port] {
        RawClient client(port);
        client.send_all(upgrade_request(port, "token123", "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n"));
        auto head = client.read_head();
        std::vector<std::string> replies { head.substr(0, head.find("\r\n")) };
        EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
        for (std::string frame : { R"({"id":1,"cmd":"echo","args":{"text":"é\n"}})", R"({"id":2,"cmd":"echo"})",
                 R"({"id":3,"cmd":"nope","args":{}})", "[1]", R"({"id":"4","cmd":"echo"})", R"({"id":5,"cmd":null})" }) {
            client.send_frame(WebSocketOpcode::Text, frame);
            replies.push_back(client.read_text_frame());
        }
        // A command split over a fragmented message.
        client.send_frame(WebSocketOpcode::Text, R"({"id":6,"cmd":"ec)", false);
        client.send_frame(WebSocketOpcode::Ping, "still there?");
        client.send_frame(WebSocketOpcode::Continuation, R"(ho","args":{"text":"joined"}})");
        auto [pong_opcode, pong] = client.read_frame();
        EXPECT_EQ(pong_opcode, 0x8a);
        replies.push_back(pong + "|" + client.read_text_frame());
        return replies;
    });
    std::vector<std::string> const expected = {
        "HTTP/1.1 101 Switching Protocols",
        R"({"id":1,"ok":"é\n"})",
        R"({"id":2,"error":"invalid args for command echo: missing required key text"})",
        R"({"id":3,"error":"unknown command: nope"})",
        // An array is messages packed into one frame: an element that is not
        // a command gets its error.
        R"({"id":null,"error":"invalid message: expected a JSON object with an integer id and a string cmd"})",
        R"({"id":null,"error":"invalid message: id must be an integer"})",
        R"({"id":5,"error":"invalid message: cmd must be a string"})",
        R"(still there?|{"id":6,"ok":"joined"})",
    };
    EXPECT_EQ(replies, expected);
    EXPECT_TRUE(run_main_loop_until([&] { return closed_connections == 1; }, std::chrono::seconds(5)));
}

// Notifications (no id) are carried out and never answered, packed or not;
// a client announces with ack=1 that it acknowledges terminal output.
TEST_F(BridgeServerTest, CarriesOutNotificationsWithoutReplyAndReadsTheAckAnnouncement)
{
    std::vector<std::string> noted;
    std::vector<bool> acknowledging;
    server->commands().add({ "note", { { "text", ArgType::String } },
        [&](CommandContext const& context, CommandArgs const& args) -> Result<Json> {
            noted.push_back(args.string("text"));
            acknowledging.push_back(context.events->acknowledges_output(context.connection));
            return Json(nullptr);
        } });
    auto port = server->port();
    auto replies = with_client([port] {
        std::vector<std::string> replies;
        for (std::string query : { "token123&ack=1", "token123" }) {
            RawClient client(port);
            client.send_all(upgrade_request(port, query));
            client.read_head();
            client.send_frame(WebSocketOpcode::Text, R"({"cmd":"note","args":{"text":"one"}})");
            client.send_frame(WebSocketOpcode::Text, R"([{"cmd":"note","args":{"text":"two"}},{"cmd":"note","args":{}}])");
            client.send_frame(WebSocketOpcode::Text, R"({"id":9,"cmd":"echo","args":{"text":"after"}})");
            replies.push_back(client.read_text_frame());
        }
        return replies;
    });
    // The notification with bad arguments is logged, not answered.
    EXPECT_EQ(replies, (std::vector<std::string> { R"({"id":9,"ok":"after"})", R"({"id":9,"ok":"after"})" }));
    EXPECT_EQ(noted, (std::vector<std::string> { "one", "two", "one", "two" }));
    EXPECT_EQ(acknowledging, (std::vector<bool> { true, true, false, false }));
}

TEST_F(BridgeServerTest, BroadcastsFromOtherThreadsToEveryPage)
{
    auto port = server->port();
    auto client_side = std::async(std::launch::async, [port] {
        RawClient first(port), second(port);
        first.send_all(upgrade_request(port, "token123"));
        second.send_all(upgrade_request(port, "token123"));
        first.read_head();
        second.read_head();
        return std::pair { first.read_text_frame(), second.read_text_frame() };
    });
    ASSERT_TRUE(run_main_loop_until([&] { return server->websocket_count() == 2; }, std::chrono::seconds(10)));
    std::thread([this] { server->broadcast("fn-hotkey", "null"); }).join();
    ASSERT_TRUE(run_main_loop_until(
        [&] { return client_side.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(10)));
    auto [first, second] = client_side.get();
    EXPECT_EQ(first, R"({"event":"fn-hotkey","payload":null})");
    EXPECT_EQ(second, first);
}

}
