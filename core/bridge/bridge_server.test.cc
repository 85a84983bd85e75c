// The bridge server through real loopback sockets: a blocking client runs on
// its own thread while the test thread runs the main loop.

#include "bridge/bridge_server.h"
#include "base/main_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <brotli/decode.h>
#include <sys/resource.h>
#include <thread>

namespace {

// A minimal HTTP and WebSocket client over a blocking loopback socket. Reading goes through one
// buffer: read_until() appends to it, while read_head() and read_frame() cut one unit off its
// front and leave the rest, so a frame that arrives together with the response head is not lost.
// Failures are not thrown; they show up as an empty or short result, or as "<no frame>", for the
// test to compare.
class RawClient {
public:
    // A receive buffer given before connecting stays that small: a client
    // that does not read then holds the server's output back quickly.
    explicit RawClient(unsigned port, int receive_buffer_bytes = 0)
    {
        m_fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (receive_buffer_bytes > 0)
            ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // A single read gives up after 10 seconds, sooner than the 20 seconds with_client() waits,
        // so a silent server ends in a failed comparison instead of a hanging thread.
        timeval timeout { 10, 0 };
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // The constructor reports no error itself; a failed connect leaves an invalid descriptor,
        // which is_connected() tells.
        if (::connect(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
            m_fd.reset();
    }

    void send_all(std::string_view bytes)
    {
        // send() may take just part of the bytes, so the loop drops what was taken and goes on
        // with the remainder.
        while (!bytes.empty()) {
            // Without MSG_NOSIGNAL, writing to a connection the server has already closed would
            // raise SIGPIPE and end the whole test process. The error is swallowed instead, and
            // the next read shows what the server did.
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
        // The predicate is asked before the first recv(), so bytes left over from an earlier read
        // can satisfy it without blocking for more.
        while (!done(m_received)) {
            ssize_t n = ::recv(m_fd.get(), buffer, sizeof buffer, 0);
            // Zero is the peer's orderly close; a negative result is an error or the 10-second
            // timeout. Both end the loop with what has arrived so far.
            if (n <= 0)
                break;
            m_received.append(buffer, static_cast<size_t>(n));
        }
        // This is a copy: the buffer keeps its bytes, so a caller that consumes a message has to
        // erase it from m_received itself.
        return m_received;
    }

    // Reads an HTTP response head and returns it, keeping any bytes that
    // arrived behind it (a frame may come in the same segment).
    std::string read_head()
    {
        read_until([](std::string const& bytes) { return bytes.find("\r\n\r\n") != std::string::npos; });
        auto end = m_received.find("\r\n\r\n");
        // The connection ended before a whole head came. Whatever did arrive is handed out and the
        // buffer emptied, so a failed expectation can print it.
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
        // The first byte holds the FIN bit and the opcode. A message split into fragments sends
        // its early parts with is_final false, which leaves the top bit clear.
        frame.push_back(static_cast<char>((is_final ? 0x80 : 0) | static_cast<uint8_t>(opcode)));
        // The length takes the shortest of three forms: up to 125 directly in the second byte, up
        // to 65535 as marker 126 plus two bytes, and beyond that marker 127 plus eight, all
        // big-endian. A payload of 300 bytes gives 0xfe 0x01 0x2c. The 0x80 in the second byte
        // says that a mask follows.
        if (payload.size() < 126) {
            frame.push_back(static_cast<char>(0x80 | payload.size()));
        } else if (payload.size() <= 0xffff) {
            frame.push_back(static_cast<char>(0x80 | 126));
            frame.push_back(static_cast<char>(payload.size() >> 8));
            frame.push_back(static_cast<char>(payload.size() & 0xff));
        } else {
            frame.push_back(static_cast<char>(0x80 | 127));
            for (int shift = 56; shift >= 0; shift -= 8)
                frame.push_back(static_cast<char>((static_cast<uint64_t>(payload.size()) >> shift) & 0xff));
        }
        // WebSocket requires client frames to be masked: the four key bytes go in front of the
        // payload and each payload byte is XORed with the key byte at its index modulo 4. A fixed
        // key is enough here and keeps the bytes repeatable.
        unsigned char const mask[4] = { 0x12, 0x34, 0x56, 0x78 };
        frame.append(reinterpret_cast<char const*>(mask), 4);
        for (size_t i = 0; i < payload.size(); ++i)
            frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
        send_all(frame);
    }

    // The payload of the next server frame, with its first byte.
    std::string read_text_frame() { return read_frame().second; }

    // Takes one whole frame off the buffer, reading more when needed, and leaves later frames for
    // the next call. Returns first byte 0 and "<no frame>" when the connection ends or times out
    // first. Fragments are not joined.
    std::pair<uint8_t, std::string> read_frame()
    {
        // The header's size and the payload's, once the header is complete.
        auto frame_size = [](std::string const& bytes) -> std::optional<std::pair<size_t, size_t>> {
            if (bytes.size() < 2)
                return std::nullopt;
            // Server frames carry no mask, so the header is 2, 4 or 10 bytes with no key behind
            // it. The mask bit is stripped from the length anyway.
            size_t length = static_cast<uint8_t>(bytes[1]) & 0x7f, header = 2;
            if (length == 126 || length == 127) {
                header = length == 126 ? 4 : 10;
                if (bytes.size() < header)
                    return std::nullopt;
                // The marker is replaced by the big-endian number behind it. With 126 followed by
                // 0x01 0x00 the length is 256 and the header 4, so the frame is complete at 260
                // buffered bytes.
                length = 0;
                for (size_t i = 2; i < header; ++i)
                    length = (length << 8) | static_cast<uint8_t>(bytes[i]);
            }
            return std::pair { header, length };
        };
        auto has_frame = [&](std::string const& bytes) {
            auto size = frame_size(bytes);
            return size && bytes.size() >= size->first + size->second;
        };
        read_until(has_frame);
        // read_until() also returns when the peer closes or the read times out, so completeness is
        // checked again before the size is dereferenced.
        if (!has_frame(m_received))
            return { 0, "<no frame>" };
        auto [header, length] = *frame_size(m_received);
        auto first_byte = static_cast<uint8_t>(m_received[0]);
        auto payload = m_received.substr(header, length);
        m_received.erase(0, header + length);
        return { first_byte, payload };
    }

    // Whether the server closed the connection: the next read sees its end.
    bool sees_close()
    {
        char byte;
        // Unread buffered bytes count as "not closed", and so does a byte that arrives now. A
        // timeout or a reset returns -1, so just an orderly close without any further data gives
        // true. The call may block for up to 10 seconds.
        return m_received.empty() && ::recv(m_fd.get(), &byte, 1, 0) == 0;
    }

    void set_receive_buffer(int bytes) { ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

    bool is_connected() const { return m_fd.is_valid(); }
    int fd() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
    // Bytes received but not yet taken by read_head() or read_frame(). One recv() may bring
    // several messages, or part of one.
    std::string m_received;
};

// The token goes into the query as it stands, so a caller can append parameters to it, as in
// "token123&ack=1". Each extra header must bring its own line end, because the blank line that
// closes the head follows directly.
std::string upgrade_request(unsigned port, std::string const& token, std::string const& extra_headers = "")
{
    return "GET /bridge?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        + extra_headers + "\r\n";
}

// Gives each test a fresh server on a free port with one command, "echo". The server runs on the
// test thread's main loop, so it makes progress just while a test runs that loop; a blocking
// client therefore belongs on another thread, unless the kernel alone can complete its call.
class BridgeServerTest : public testing::Test {
protected:
    void SetUp() override { start(BridgeLimits {}); }

    // SetUp() has already started a server with default limits; a test that needs others calls
    // this again. That replaces the server, so ports, commands and observers have to be taken or
    // added after the last call.
    void start(BridgeLimits limits)
    {
        closed_connections = 0;
        server.reset();
        auto created = BridgeServer::create(0, "token123", embedded_assets(), limits);
        ASSERT_TRUE(created.has_value()) << created.error().text;
        server = std::move(*created);
        server->commands().add({ "echo", { { "text", ArgType::String } },
            [](CommandContext const&, CommandArgs const& args) -> Result<Json> { return Json(args.string("text")); } });
        // The observer runs on the thread that drives the main loop, which is also the one that
        // reads the counter, so a plain int is enough.
        server->on_connection_closed([this](ConnectionId) { ++closed_connections; });
    }

    // Runs `client_side` on a thread while this thread runs the main loop.
    template<typename Function>
    auto with_client(Function client_side)
    {
        // The async policy is required: a deferred task would not start until get(), and its
        // wait_for() would not report ready, so the loop below would run into its time limit.
        auto future = std::async(std::launch::async, client_side);
        // Waiting for zero seconds just polls the future, which leaves the thread free to serve
        // the client between polls.
        bool finished = run_main_loop_until(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(20));
        EXPECT_TRUE(finished);
        return future.get();
    }

    std::unique_ptr<BridgeServer> server;
    // Counts closes since the latest start(), whichever side closed first.
    int closed_connections = 0;
};

TEST_F(BridgeServerTest, ServesTheDocumentForUnknownPaths)
{
    auto port = server->port();
    auto response = with_client([port] {
        RawClient client(port);
        client.send_all("GET /some/route HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // The predicate is never satisfied, so the read lasts until the server closes the
        // connection, and the response includes the whole body.
        return client.read_until([](std::string const&) { return false; });
    });
    EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
    EXPECT_NE(response.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_TRUE(response.ends_with("<div id=\"root\"></div>\n"));
}

// One request for each check: a wrong token, a foreign Origin, a foreign Host, and a /bridge
// request without the upgrade headers. The Host case also has a malformed key and no version, yet
// expects 403, so the access checks must come before those of the handshake.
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
        // The status line becomes the first entry, so the handshake is compared together with the
        // replies.
        std::vector<std::string> replies { head.substr(0, head.find("\r\n")) };
        // The accept value is derived from the request's key, and upgrade_request() sends the same
        // key each time, so the expected value can be fixed.
        EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
        // Each frame waits for its reply before the next goes out, which ties replies to requests
        // by position and shows that a bad frame leaves the connection usable.
        for (std::string frame : { R"({"id":1,"cmd":"echo","args":{"text":"é\n"}})", R"({"id":2,"cmd":"echo"})",
                 R"({"id":3,"cmd":"nope","args":{}})", "[1]", R"({"id":"4","cmd":"echo"})", R"({"id":5,"cmd":null})" }) {
            client.send_frame(WebSocketOpcode::Text, frame);
            replies.push_back(client.read_text_frame());
        }
        // A command split over a fragmented message.
        client.send_frame(WebSocketOpcode::Text, R"({"id":6,"cmd":"ec)", false);
        // Control frames may come between the fragments of a message. The ping must be answered
        // without disturbing the half-received command.
        client.send_frame(WebSocketOpcode::Ping, "still there?");
        client.send_frame(WebSocketOpcode::Continuation, R"(ho","args":{"text":"joined"}})");
        auto [pong_opcode, pong] = client.read_frame();
        // 0x8a is the FIN bit 0x80 with opcode 10, a pong. It comes before the reply to command 6,
        // which cannot run until its last fragment is in.
        EXPECT_EQ(pong_opcode, 0x8a);
        replies.push_back(pong + "|" + client.read_text_frame());
        return replies;
    });
    // An id is echoed just when it is an integer: the string "4" gives null, while the fifth
    // message keeps its id although its cmd is wrong.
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
    // The client closed its socket when its function ended, but the server notices that on a
    // further turn of the main loop.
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
            // Asked from inside the command, through the context's event sink and connection,
            // which is how a command learns what its caller announced on the upgrade.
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
            // A command with an id comes last. Since its reply is the first frame read, none of
            // the notifications before it was answered.
            client.send_frame(WebSocketOpcode::Text, R"({"id":9,"cmd":"echo","args":{"text":"after"}})");
            replies.push_back(client.read_text_frame());
        }
        return replies;
    });
    // The notification with bad arguments is logged, not answered.
    EXPECT_EQ(replies, (std::vector<std::string> { R"({"id":9,"ok":"after"})", R"({"id":9,"ok":"after"})" }));
    // Two entries per connection rather than three: the notification without "text" fails its
    // argument check and does not reach the handler.
    EXPECT_EQ(noted, (std::vector<std::string> { "one", "two", "one", "two" }));
    EXPECT_EQ(acknowledging, (std::vector<bool> { true, true, false, false }));
}

TEST_F(BridgeServerTest, SendsBinaryFramesOfTheSameJsonToAClientThatAsks)
{
    auto port = server->port();
    auto frames = with_client([port] {
        std::vector<std::pair<uint8_t, std::string>> frames;
        // The same command goes over a connection that asks for binary and one that does not, so
        // the opcode is the one difference expected.
        for (std::string query : { "token123&binary=1", "token123" }) {
            RawClient client(port);
            client.send_all(upgrade_request(port, query));
            client.read_head();
            client.send_frame(WebSocketOpcode::Text, R"({"id":3,"cmd":"echo","args":{"text":"é"}})");
            frames.push_back(client.read_frame());
        }
        return frames;
    });
    // FIN with the binary opcode, then with the text one.
    EXPECT_EQ(frames, (std::vector<std::pair<uint8_t, std::string>> { { 0x82, R"({"id":3,"ok":"é"})" }, { 0x81, R"({"id":3,"ok":"é"})" } }));
}

TEST_F(BridgeServerTest, BroadcastsFromOtherThreadsToEveryPage)
{
    auto port = server->port();
    // with_client() would not do here, since the broadcast has to happen while the client thread
    // is already waiting for its frame.
    auto client_side = std::async(std::launch::async, [port] {
        RawClient first(port), second(port);
        first.send_all(upgrade_request(port, "token123"));
        second.send_all(upgrade_request(port, "token123"));
        first.read_head();
        second.read_head();
        return std::pair { first.read_text_frame(), second.read_text_frame() };
    });
    // Both connections must be upgraded before the broadcast, or a late one could miss the event
    // and wait in vain.
    ASSERT_TRUE(run_main_loop_until([&] { return server->websocket_count() == 2; }, std::chrono::seconds(10)));
    // join() returns once the event has been posted to the main loop; delivery happens in the run
    // that follows.
    std::thread([this] { server->broadcast("fn-hotkey", "null"); }).join();
    ASSERT_TRUE(run_main_loop_until(
        [&] { return client_side.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(10)));
    auto [first, second] = client_side.get();
    EXPECT_EQ(first, R"({"event":"fn-hotkey","payload":null})");
    EXPECT_EQ(second, first);
}


// A depth of 3 gives "[[[]]]", or "[[[" when not closed.
std::string nested_arrays(size_t depth, bool closed = true)
{
    return std::string(depth, '[') + (closed ? std::string(depth, ']') : "");
}

TEST_F(BridgeServerTest, EveryFrameThatNamesAnIdGetsOneReplyWithIt)
{
    struct Case {
        std::string behaviour, frame, reply;
    };
    std::string const too_deep = "invalid message: nested deeper than 64 levels";
    // Three groups of input: nesting around the bound, text that is not valid Unicode, and syntax
    // errors before and after the id. The accepted nesting case has 62 levels: the message object,
    // its args object and 60 arrays. Broken surrogates and stray bytes become U+FFFD instead of
    // failing the command.
    std::vector<Case> const cases = {
        { "arguments 100 000 arrays deep", R"({"id":1,"cmd":"nope","args":)" + nested_arrays(100'000) + "}",
            R"({"id":1,"error":")" + too_deep + "\"}" },
        { "deep nesting before the id", R"({"args":)" + nested_arrays(1000) + R"(,"id":2,"cmd":"echo"})",
            R"({"id":2,"error":")" + too_deep + "\"}" },
        { "deep nesting that never ends", R"({"id":3,"cmd":"echo","args":)" + nested_arrays(100'000, false),
            R"({"id":3,"error":")" + too_deep + "\"}" },
        { "nesting within the bound", R"({"id":4,"cmd":"echo","args":{"text":"x","deep":)" + nested_arrays(60) + "}}",
            R"({"id":4,"ok":"x"})" },
        { "a lone high surrogate", R"({"id":5,"cmd":"echo","args":{"text":"a\ud800b"}})", R"({"id":5,"ok":"a�b"})" },
        { "a lone low surrogate", R"({"id":6,"cmd":"echo","args":{"text":"\uDC00"}})", R"({"id":6,"ok":"�"})" },
        { "a high surrogate ending the text", R"({"id":7,"cmd":"echo","args":{"text":"\ud83d"}})", R"({"id":7,"ok":"�"})" },
        { "two high surrogates", R"({"id":8,"cmd":"echo","args":{"text":"\ud83d\ud83d\ude00"}})", R"({"id":8,"ok":"�😀"})" },
        { "a valid pair is kept", R"({"id":9,"cmd":"echo","args":{"text":"\ud83d\ude00"}})", R"({"id":9,"ok":"😀"})" },
        { "an escaped backslash is no escape", R"({"id":10,"cmd":"echo","args":{"text":"\\ud800"}})",
            R"({"id":10,"ok":"\\ud800"})" },
        { "bytes that are not UTF-8", "{\"id\":11,\"cmd\":\"echo\",\"args\":{\"text\":\"a\xff\xc0z\"}}",
            R"({"id":11,"ok":"a��z"})" },
        { "a syntax error after the id", R"({"id":12,"cmd":"echo","args":{"text":}})",
            R"({"id":12,"error":"invalid message: not valid JSON"})" },
        { "a syntax error before the id", R"({"cmd":"echo",,"id":13})",
            R"({"id":null,"error":"invalid message: expected a JSON object with an integer id and a string cmd"})" },
        { "a NUL inside a path", R"({"id":14,"cmd":"path","args":{"path":"/tmp\u0000/etc"}})",
            R"({"id":14,"error":"invalid args for command path: path must be a string without NUL characters"})" },
    };
    // "echo" takes a plain String; this one takes a CString, the argument type that refuses an
    // embedded NUL instead of passing on a path that C functions would cut short.
    server->commands().add({ "path", { { "path", ArgType::CString } },
        [](CommandContext const&, CommandArgs const& args) -> Result<Json> { return Json(args.string("path")); } });
    auto port = server->port();
    // Capturing the cases by reference works because with_client() does not return before the
    // client thread has finished.
    auto replies = with_client([port, &cases] {
        RawClient client(port);
        client.send_all(upgrade_request(port, "token123"));
        client.read_head();
        std::vector<std::string> replies;
        for (auto const& test_case : cases) {
            client.send_frame(WebSocketOpcode::Text, test_case.frame);
            replies.push_back(client.read_text_frame());
        }
        return replies;
    });
    // Stops the test on a length mismatch, since the loop below indexes both vectors together.
    ASSERT_EQ(replies.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(replies[i], cases[i].reply) << cases[i].behaviour;
}

TEST_F(BridgeServerTest, AFrameAlwaysCarriesTheFirstQueuedMessage)
{
    // The first message waiting is exactly one byte short of the packing
    // bound; the one behind it must still arrive.
    auto filler = std::string(1024 * 1024, 'f');
    // The 26 bytes are the envelope {"event":"e","payload":""}: 23 up to the payload, two quotes
    // and the closing brace. The assertion below checks that sum.
    auto big_payload = Json(std::string(BridgeConnection::max_packed_frame_bytes - 1 - 26, 'b')).dump();
    ASSERT_EQ(make_event_message("e", big_payload).size(), BridgeConnection::max_packed_frame_bytes - 1);
    bool congested = false;
    // The flag stays set once congestion was seen, even if it ends again before the test looks.
    server->on_congestion_changed([&](ConnectionId, bool is_congested) { congested |= is_congested; });

    auto port = server->port();
    // This client lives on the test thread. The kernel completes the connect without the server
    // accepting it, and the small receive buffer makes the server's output back up early.
    RawClient client(port, 4096);
    client.send_all(upgrade_request(port, "token123"));
    ASSERT_TRUE(run_main_loop_until([&] { return server->websocket_count() == 1; }, std::chrono::seconds(10)));
    // Fill the socket so that what follows has to wait in the queue.
    for (int i = 0; i < 8; ++i)
        server->broadcast("filler", Json(filler).dump());
    // Congestion is the sign that the socket takes no more and output is waiting in the server's
    // queue.
    ASSERT_TRUE(run_main_loop_until([&] { return congested; }, std::chrono::seconds(10)));
    server->broadcast("e", big_payload);
    server->broadcast("tail", "null");
    bool queued = false;
    // Broadcasts reach the queue through the main loop, so a marker posted behind them tells when
    // both have been handled. Reading earlier could let the messages go out without waiting behind
    // each other.
    post_to_main_loop([&] { queued = true; });
    ASSERT_TRUE(run_main_loop_until([&] { return queued; }, std::chrono::seconds(10)));

    auto frames = with_client([&client] {
        client.read_head();
        std::vector<std::string> frames;
        // Fillers, the big message, the tail; an empty array ends it early.
        while (frames.size() < 20) {
            auto frame = client.read_text_frame();
            // Long frames are reduced to 16 characters and their size, which keeps failure output
            // readable; the checks below still look at the full frame.
            frames.push_back(frame.size() > 64 ? frame.substr(0, 16) + "…" + std::to_string(frame.size()) : frame);
            if (frame == "[]" || frame == "<no frame>" || frame.find("tail") != std::string::npos)
                break;
        }
        return frames;
    });
    // Keeps the index size() - 2 below from wrapping around.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2], R"({"event":"e","pa…)" + std::to_string(BridgeConnection::max_packed_frame_bytes - 1));
    EXPECT_EQ(frames.back(), R"({"event":"tail","payload":null})");
}

TEST_F(BridgeServerTest, CongestionEndsOnceTheClientHasReadEverything)
{
    // Messages this large leave one to a frame; 8 MiB of them pass the
    // congestion mark while the client does not read.
    auto chunk = Json(std::string(BridgeConnection::max_packed_frame_bytes, 'x')).dump();
    constexpr int chunk_count = 32;
    std::vector<bool> congestion_changes;
    // Records each change in order, so the end of the test can tell a single rise and fall from
    // repeated switching.
    server->on_congestion_changed([&](ConnectionId, bool congested) { congestion_changes.push_back(congested); });

    auto port = server->port();
    RawClient client(port, 4096);
    client.send_all(upgrade_request(port, "token123"));
    ASSERT_TRUE(run_main_loop_until([&] { return server->websocket_count() == 1; }, std::chrono::seconds(10)));
    for (int i = 0; i < chunk_count; ++i)
        server->broadcast("chunk", chunk);
    ASSERT_TRUE(run_main_loop_until([&] { return !congestion_changes.empty() && congestion_changes.back(); },
        std::chrono::seconds(10)));

    auto chunks_read = with_client([&client] {
        client.read_head();
        int count = 0;
        // A packed frame would begin with "[" and stop the count, so this also checks that each
        // chunk came in a frame of its own.
        while (count < chunk_count && client.read_text_frame().starts_with(R"({"event":"chunk")"))
            ++count;
        return count;
    });
    EXPECT_EQ(chunks_read, chunk_count);
    // Nothing is left to send, so nothing may still count as queued.
    EXPECT_TRUE(run_main_loop_until([&] { return !congestion_changes.back(); }, std::chrono::seconds(10)));
    // Exactly one start and one end: draining must not report congestion again on the way between
    // the two marks.
    EXPECT_EQ(congestion_changes, (std::vector<bool> { true, false }));
}

TEST_F(BridgeServerTest, ClosesAClientThatStopsReadingPastTheQueueLimit)
{
    // The other limits keep their defaults. The server from SetUp() is replaced before the port is
    // read.
    start({ .max_queued_bytes = 1024 * 1024 });
    auto port = server->port();
    RawClient client(port, 4096);
    client.send_all(upgrade_request(port, "token123"));
    ASSERT_TRUE(run_main_loop_until([&] { return server->websocket_count() == 1; }, std::chrono::seconds(10)));
    // With its envelope each message is a little over 256 KiB, so four of them waiting already
    // exceed the 1 MiB limit.
    auto chunk = Json(std::string(256 * 1024, 'x')).dump();
    // The kernel buffers a few megabytes; past them the queue grows to the limit.
    for (int i = 0; i < 256 && closed_connections == 0; ++i) {
        server->broadcast("chunk", chunk);
        // Broadcasts take effect on the main loop, so it gets a millisecond after each one to
        // queue and write the message and to notice a close.
        run_main_loop_until([] { return false; }, std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(run_main_loop_until([&] { return closed_connections == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(server->websocket_count(), 0u);
}

TEST_F(BridgeServerTest, AReplyTooLargeToSendIsAnsweredWithAnErrorAndTheConnectionStays)
{
    // {"id":1,"ok":"..."} around a text of the largest size: just too large.
    server->commands().add({ "huge", {}, [](CommandContext const&, CommandArgs const&) -> Result<Json> {
        // The envelope {"id":1,"ok":""} adds 16 bytes to the text, which is where the size in the
        // expected error comes from.
        return Json(std::string(MAX_REPLY_BYTES, 'x'));
    } });
    auto port = server->port();
    auto replies = with_client([port] {
        RawClient client(port);
        client.send_all(upgrade_request(port, "token123"));
        client.read_head();
        std::vector<std::string> replies;
        // The second command goes over the same socket; an answer to it shows that the oversized
        // reply did not end the connection.
        for (std::string frame : { R"({"id":1,"cmd":"huge"})", R"({"id":2,"cmd":"echo","args":{"text":"still here"}})" }) {
            client.send_frame(WebSocketOpcode::Text, frame);
            replies.push_back(client.read_text_frame());
        }
        return replies;
    });
    std::vector<std::string> const expected = {
        R"({"id":1,"error":"reply too large: )" + std::to_string(MAX_REPLY_BYTES + 16) + " bytes, at most "
            + std::to_string(MAX_REPLY_BYTES) + R"("})",
        R"({"id":2,"ok":"still here"})",
    };
    // The second answer came on the same connection: it stayed open. (The
    // client's own close, once it is done, may already be counted here.)
    EXPECT_EQ(replies, expected);
}

TEST_F(BridgeServerTest, DropsAClientThatSendsNoHeadInTime)
{
    start({ .head_deadline = std::chrono::milliseconds(100) });
    auto port = server->port();
    auto closed_by_server = with_client([port] {
        RawClient client(port);
        // The request line is complete but the blank line that ends the head is missing, so the
        // server keeps waiting until its 100 ms deadline.
        client.send_all("GET / HTTP/1.1\r\n");
        // True requires a close with no bytes before it, so a server that sent an error response
        // first would fail the test.
        return client.sees_close();
    });
    EXPECT_TRUE(closed_by_server);
}

TEST_F(BridgeServerTest, DropsTheOldestWaitingConnectionPastTheCap)
{
    start({ .max_waiting_connections = 2 });
    auto port = server->port();
    // The connections are made in the order of declaration, which makes the first one the oldest.
    // With a cap of 2, the third pushes it out.
    RawClient oldest(port), second(port), third(port);
    ASSERT_TRUE(run_main_loop_until([&] { return closed_connections == 1; }, std::chrono::seconds(10)));
    auto [oldest_closed, upgraded] = with_client([&] {
        bool closed = oldest.sees_close();
        // Until its upgrade is done the page counts as waiting too. With `second` and `third`
        // already there it is one over the cap, so `second` has to go.
        RawClient page(port);
        page.send_all(upgrade_request(port, "token123"));
        return std::pair { closed, page.read_head() };
    });
    EXPECT_TRUE(oldest_closed);
    EXPECT_TRUE(upgraded.starts_with("HTTP/1.1 101 ")) << upgraded;
    // The page's arrival dropped `second` in turn; the youngest still waits.
    char byte;
    // With MSG_DONTWAIT an open but silent connection gives -1 at once, while a closed one would
    // give 0.
    EXPECT_EQ(::recv(third.fd(), &byte, 1, MSG_DONTWAIT), -1) << "the youngest waiting connection stays open";
}

TEST_F(BridgeServerTest, AnswersBadRequestsWithTheirStatus)
{
    auto port = server->port();
    // Cuts the header line that starts with `name`, its line end included, and puts the
    // replacement there. An empty replacement removes the header; any other must end in its own
    // "\r\n". The name must occur in the request.
    auto upgrade_without = [port](std::string const& name, std::string const& replacement = "") {
        auto request = upgrade_request(port, "token123");
        auto start = request.find(name);
        auto end = request.find("\r\n", start) + 2;
        return request.replace(start, end - start, replacement);
    };
    struct Case {
        std::string behaviour, request, status, header;
    };
    // The first case has no end of head, so its 431 has to come from the size alone. Both version
    // cases also expect the response to name the supported version.
    std::vector<Case> const cases = {
        { "a head that never ends", "GET / HTTP/1.1\r\nX-Filler: " + std::string(70'000, 'a'), "431 Request Header Fields Too Large", "" },
        { "a whole head above the limit", "GET / HTTP/1.1\r\nX-Filler: " + std::string(70'000, 'a') + "\r\n\r\n",
            "431 Request Header Fields Too Large", "" },
        { "no request line", "HELLO\r\n\r\n", "400 Bad Request", "" },
        { "no Sec-WebSocket-Version", upgrade_without("Sec-WebSocket-Version"), "426 Upgrade Required", "Sec-WebSocket-Version: 13\r\n" },
        { "an old version", upgrade_without("Sec-WebSocket-Version", "Sec-WebSocket-Version: 8\r\n"), "426 Upgrade Required",
            "Sec-WebSocket-Version: 13\r\n" },
        { "no key", upgrade_without("Sec-WebSocket-Key"), "400 Bad Request", "" },
        { "a short key", upgrade_without("Sec-WebSocket-Key", "Sec-WebSocket-Key: x\r\n"), "400 Bad Request", "" },
        { "a key that is not Base64", upgrade_without("Sec-WebSocket-Key", "Sec-WebSocket-Key: ***********************=\r\n"),
            "400 Bad Request", "" },
        { "a key of 17 bytes", upgrade_without("Sec-WebSocket-Key", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZR==\r\n"),
            "400 Bad Request", "" },
    };
    for (auto const& test_case : cases) {
        auto response = with_client([port, &test_case] {
            RawClient client(port);
            client.send_all(test_case.request);
            return client.read_head();
        });
        EXPECT_TRUE(response.starts_with("HTTP/1.1 " + test_case.status + "\r\n")) << test_case.behaviour << "\n→ " << response;
        // An empty `header` is found at position 0 of any string, so those cases check just the
        // status.
        EXPECT_NE(response.find(test_case.header), std::string::npos) << test_case.behaviour;
    }
    EXPECT_EQ(server->websocket_count(), 0u);
}

TEST_F(BridgeServerTest, RefusesAnOversizedControlFrameFromItsHeader)
{
    auto port = server->port();
    auto [opcode, payload] = with_client([port] {
        RawClient client(port);
        client.send_all(upgrade_request(port, "token123"));
        client.read_head();
        // A ping announcing 200 bytes; they never come.
        client.send_all(std::string("\x89\xfe\x00\xc8", 4));
        // The frame sent was 0x89, a final ping, then 0xfe for masked with a 16-bit length, and
        // 0x00c8 for 200. The string needs its explicit size of 4, as it contains a NUL. Control
        // frames may hold at most 125 bytes, so the header is enough to refuse it.
        return client.read_frame();
    });
    // 0x88 is a final close frame. Its payload is the big-endian status code 0x03ea, or 1002, a
    // protocol error.
    EXPECT_EQ(opcode, 0x88);
    EXPECT_EQ(payload, "\x03\xea");
}

TEST_F(BridgeServerTest, WaitsRatherThanSpinsWhenOutOfDescriptors)
{
    rlimit original {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    // open() returns the lowest free descriptor, so its number tells roughly where the free range
    // starts, and a limit 32 above it leaves few to fill.
    UniqueFd probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    rlimit lowered = original;
    // The minimum keeps the soft limit from being raised where it is already lower than that.
    lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, static_cast<rlim_t>(probe.get()) + 32);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<UniqueFd> fillers;
    for (;;) {
        // Duplicates take the lowest free number, so the loop fills each gap below the limit until
        // the call fails.
        UniqueFd filler(::fcntl(probe.get(), F_DUPFD_CLOEXEC, 0));
        if (!filler.is_valid())
            break;
        fillers.push_back(std::move(filler));
    }
    fillers.pop_back(); // One left for the client; none for the server to accept it with.
    auto port = server->port();
    RawClient client(port);
    // The connect succeeds out of the listening socket's backlog although the server has no
    // descriptor to accept it with. The connection stays pending, which keeps the listening socket
    // readable.
    ASSERT_TRUE(client.is_connected());
    client.send_all("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

    rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    // The predicate stays false, so the loop runs for the full half second between the two CPU
    // readings.
    run_main_loop_until([] { return false; }, std::chrono::milliseconds(500));
    ::getrusage(RUSAGE_SELF, &after);
    // User and system time of the whole process, in milliseconds; a loop that sleeps adds almost
    // nothing to it.
    auto cpu_ms = [](rusage const& usage) {
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    };
    // A spinning loop would use the whole half second.
    EXPECT_LT(cpu_ms(after) - cpu_ms(before), 250);

    // Both the fillers and the lowered limit have to go before the server can accept again. The
    // request sent earlier is still waiting in the socket, so the client needs to read and nothing
    // more.
    fillers.clear();
    ::setrlimit(RLIMIT_NOFILE, &original);
    auto response = with_client([&client] { return client.read_head(); });
    EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
}

TEST_F(BridgeServerTest, ServesTheStoredBrotliToClientsThatAcceptIt)
{
    struct Case {
        std::string accept_encoding;
        bool brotli;
    };
    // The coding name matches in any letter case, and a quality of 0 refuses it. The empty string
    // stands for a request without the header.
    Case const cases[] = { { "gzip, deflate, br", true }, { "BR", true }, { "br;q=0", false }, { "gzip", false }, { "", false } };
    auto port = server->port();
    for (auto const& [accept_encoding, brotli] : cases) {
        auto response = with_client([port, accept_encoding] {
            RawClient client(port);
            client.send_all("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                + (accept_encoding.empty() ? "" : "Accept-Encoding: " + accept_encoding + "\r\n") + "\r\n");
            return client.read_until([](std::string const&) { return false; });
        });
        auto body = response.substr(response.find("\r\n\r\n") + 4);
        EXPECT_EQ(response.find("Content-Encoding: br\r\n") != std::string::npos, brotli) << accept_encoding;
        if (brotli) {
            // The decoder takes the buffer's capacity in decoded_size and leaves the real length
            // there, so the text is cut to it afterwards. 4096 bytes are plenty for the small test
            // page.
            std::string decoded(4096, '\0');
            size_t decoded_size = decoded.size();
            ASSERT_EQ(BrotliDecoderDecompress(body.size(), reinterpret_cast<uint8_t const*>(body.data()), &decoded_size,
                          reinterpret_cast<uint8_t*>(decoded.data())),
                BROTLI_DECODER_RESULT_SUCCESS);
            body = decoded.substr(0, decoded_size);
        }
        // Either way the client must end up with the same document, so the stored compressed copy
        // is also checked against the plain one.
        EXPECT_EQ(body, "<!doctype html><title>t</title><div id=\"root\"></div>\n") << accept_encoding;
    }
}

}
