// The host commands and the /host socket through a real bridge server, with
// the real ssh against a throwaway sshd (core/testing/ssh_server.h). The
// host's server is played by cat, so the page's socket gets back exactly
// what reached the host: first the request head that was meant for it.

#include "base/main_loop.h"
#include "bridge/asset_table.h"
#include "bridge/bridge_server.h"
#include "commands/commands.h"
#include "commands/host_upgrade.h"
#include "testing/ssh_server.h"
#include "testing/websocket_test_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;

constexpr char TOKEN[] = "host-test-token";

// The socket does not block, because the server runs on this same thread and a blocking call would
// keep it from answering. A connect still in progress therefore counts as success.
UniqueFd connect_to(unsigned port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    int connected = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    EXPECT_TRUE(connected == 0 || errno == EINPROGRESS);
    return fd;
}

// A complete WebSocket upgrade head. The Cookie is there to show that a header outside the
// forwarded list does not reach the host.
std::string host_request(unsigned port, std::string const& query)
{
    return "GET /host?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nOrigin: http://127.0.0.1:" + std::to_string(port)
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\nCookie: kept-here=1\r\n\r\n";
}

// Each test gets its own home, sshd and bridge server, with one page connected to it. The tests
// drive the page with invoke() and open the /host sockets themselves.
class HostUpgrade : public testing::Test {
protected:
    void SetUp() override
    {
        m_home.write("home/.ssh/config", "Host alpha\n  HostName 10.9.9.9\n");
        m_environment.set("XDG_CONFIG_HOME", (m_home / "config").string());
        // A skip here also skips the test body, so the tests may rely on all members being set.
        if (auto reason = SshServer::unavailable())
            GTEST_SKIP() << *reason;
        m_ssh = SshServer::start();
        ASSERT_TRUE(m_ssh);
        m_environment.set("TESSALOOM_SSH", m_ssh->ssh_program());
        // The printed line is what connect_host reports: version 1, machine x86_64, libc
        // glibc-2.36. After it, exec turns the script into cat, which echoes whatever the link
        // carries.
        auto echo = m_ssh->write_script("echo-server", "#!/bin/sh\nprintf 'loomdeck-server 1 x86_64 glibc-2.36\\n'\nexec cat\n");
        m_home.write("config/loomdeck/settings.json", Json { { "hosts.remoteCommand", echo } }.dump());
        auto created = BridgeServer::create(0, TOKEN, AssetTable(nullptr, 0));
        ASSERT_TRUE(created.has_value()) << created.error().text;
        m_server = std::move(*created);
        register_host_commands(m_server->commands(), *m_server, m_server.get());
        auto page = WebSocketTestClient::connect(m_server->port(), TOKEN);
        ASSERT_TRUE(page.has_value());
        m_page.emplace(std::move(*page));
    }

    // Sends one command from the page and waits for its reply.
    Json invoke(std::string const& command, Json args)
    {
        // Ids go on counting across calls and tests, so a reply to an earlier command, still among
        // the messages, cannot be taken for this one.
        static int id = 0;
        ++id;
        EXPECT_TRUE(m_page->send_text(Json { { "id", id }, { "cmd", command }, { "args", std::move(args) } }.dump()));
        Json reply;
        run_main_loop_until(
            [&] {
                m_page->pump();
                for (auto& text : m_page->messages()) {
                    auto message = Json::parse(text);
                    if (message.contains("id") && message["id"] == id)
                        reply = message;
                }
                return !reply.is_null();
            },
            30s);
        // Still null if no reply came within 30 seconds, in which case the caller's comparison
        // fails.
        return reply;
    }

    // Reads what arrives on `fd` until `done` or the end of stream.
    static std::string read_until(int fd, std::function<bool(std::string const&)> const& done, bool* closed = nullptr)
    {
        // A negative result from recv, as when nothing has arrived yet, just leads to another
        // round. The end of the stream ends the wait only when the caller passes `closed`; without
        // it, only `done` or the 20 seconds do.
        std::string received;
        run_main_loop_until(
            [&] {
                char buffer[65536];
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n > 0)
                    received.append(buffer, static_cast<std::size_t>(n));
                if (n == 0 && closed)
                    *closed = true;
                return done(received) || (closed && *closed);
            },
            20s);
        return received;
    }

    // Members go in reverse order: the page first, then the bridge server with its links, then the
    // sshd they use, and last the environment and the folder.
    TempFolder m_home { TempFolder::Home::Inside };
    ScopedEnvironment m_environment;
    std::unique_ptr<SshServer> m_ssh;
    std::unique_ptr<BridgeServer> m_server;
    std::optional<WebSocketTestClient> m_page;
};

TEST_F(HostUpgrade, TheHostSocketReachesTheHostAsABridgeRequestAndCarriesBytesBothWays)
{
    // alpha comes from the ssh config written in SetUp. testhost is not in that file and joins the
    // list only once it has been connected.
    EXPECT_EQ(invoke("list_hosts", Json::object())["ok"], Json::parse(R"({"hosts":[{"name":"alpha","connected":false}]})"));
    auto reply = invoke("connect_host", { { "host", "testhost" } });
    EXPECT_EQ(reply["ok"], Json::parse(R"({"host":"testhost","version":1,"machine":"x86_64","libc":"glibc-2.36"})")) << reply.dump();
    EXPECT_EQ(invoke("list_hosts", Json::object())["ok"],
        Json::parse(R"({"hosts":[{"name":"alpha","connected":false},{"name":"testhost","connected":true}]})"));

    auto socket = connect_to(m_server->port());
    auto port = std::to_string(m_server->port());
    std::string request = host_request(m_server->port(), "name=testhost&token=" + std::string(TOKEN) + "&instance=page-1&ack=1&ack_frames=1&binary=1");
    // The 11 bytes of "first frame" travel in the same send as the head, so the server may read
    // them together. They must reach the host after the rewritten head, neither lost nor put
    // before it.
    ASSERT_EQ(::send(socket.get(), (request + "first frame").data(), request.size() + 11, MSG_NOSIGNAL), static_cast<ssize_t>(request.size() + 11));
    // The token, ack_frames and the cookie are gone, and the header names come out in lower case
    // in the order of the forwarding list.
    std::string expected = "GET /bridge?instance=page-1&ack=1&binary=1 HTTP/1.1\r\nhost: 127.0.0.1:" + port
        + "\r\norigin: http://127.0.0.1:" + port
        + "\r\nupgrade: websocket\r\nconnection: Upgrade\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n\r\n"
          "first frame";
    EXPECT_EQ(read_until(socket.get(), [&](std::string const& bytes) { return bytes.size() >= expected.size(); }), expected);

    // 307200 bytes, several times the 64 KiB read buffer. Every 997th byte gets a letter by its
    // position, 'a' at 0 and 'j' at 997 (997 % 26 = 9), so that lost or swapped blocks show up in
    // the comparison.
    std::string burst(300 * 1024, 'x');
    for (std::size_t i = 0; i < burst.size(); i += 997)
        burst[i] = static_cast<char>('a' + i % 26);
    std::size_t offset = 0;
    std::string echoed;
    run_main_loop_until(
        [&] {
            // Sending and receiving take turns in each round. Since cat returns everything,
            // sending the whole burst before reading could stall once the buffers on the way were
            // full.
            if (offset < burst.size()) {
                ssize_t n = ::send(socket.get(), burst.data() + offset, burst.size() - offset, MSG_NOSIGNAL);
                if (n > 0)
                    offset += static_cast<std::size_t>(n);
            }
            char buffer[65536];
            ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
            if (n > 0)
                echoed.append(buffer, static_cast<std::size_t>(n));
            return echoed.size() >= burst.size();
        },
        30s);
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two strings of 300
    // KiB.
    EXPECT_TRUE(echoed == burst) << echoed.size() << " of " << burst.size() << " bytes came back";

    // The page closes its socket: the host is no longer connected, and every
    // page hears of it.
    m_page->messages().clear();
    socket.reset();
    bool heard = false;
    run_main_loop_until(
        [&] {
            m_page->pump();
            // The event name and the host entry must stand in the same message, so the connect
            // event, where testhost is true, does not count.
            for (auto const& text : m_page->messages())
                heard = heard
                    || (text.find(R"("event":"hosts:changed")") != std::string::npos
                        && text.find(R"({"name":"testhost","connected":false})") != std::string::npos);
            return heard;
        },
        10s);
    EXPECT_TRUE(heard);
    // A host that was connected once stays in the list after its link is gone, although the ssh
    // config does not name it.
    EXPECT_EQ(invoke("list_hosts", Json::object())["ok"],
        Json::parse(R"({"hosts":[{"name":"alpha","connected":false},{"name":"testhost","connected":false}]})"));
}

// No test step connects a host here, so even the right token finds no ready link. A wrong token
// gives 403; a missing link and a missing name both make the upgrade handler decline, which gives
// 409.
TEST_F(HostUpgrade, IsRefusedWithoutTheTokenOrAReadyLink)
{
    struct RefusalCase {
        std::string query;
        std::string status;
    };
    RefusalCase const cases[] = {
        { "name=testhost&token=wrong", "HTTP/1.1 403 Forbidden\r\n" },
        { "name=testhost&token=" + std::string(TOKEN), "HTTP/1.1 409 Conflict\r\n" },
        { "token=" + std::string(TOKEN), "HTTP/1.1 409 Conflict\r\n" },
    };
    for (auto const& test : cases) {
        auto socket = connect_to(m_server->port());
        auto request = host_request(m_server->port(), test.query);
        ASSERT_EQ(::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        bool closed = false;
        // The predicate never holds, so the read runs to the end of the stream and `closed` proves
        // that the server hung up after its answer.
        auto answer = read_until(socket.get(), [](std::string const&) { return false; }, &closed);
        EXPECT_TRUE(answer.starts_with(test.status)) << test.query << ": " << answer;
        EXPECT_TRUE(closed) << test.query;
    }
}

TEST_F(HostUpgrade, ConnectHostAnswersWithTheExactReason)
{
    // This replaces the echo script from SetUp after the server has started, which works because
    // each connect_host reads the settings again.
    m_home.write("config/loomdeck/settings.json", Json { { "hosts.remoteCommand", "/nonexistent/tessaloom-server --stdio" } }.dump());
    // The home folder comes from the password database, not from HOME, because the sshd session
    // runs in the account's real home.
    if (::access((std::string(::getpwuid(::getuid())->pw_dir) + "/.local/bin/tessaloom-server").c_str(), F_OK) == 0)
        GTEST_SKIP() << "a tessaloom-server in ~/.local/bin would answer the second attempt";
    EXPECT_EQ(invoke("connect_host", { { "host", "testhost" } })["error"], "tessaloom-server is not installed on testhost");
    // The check applies to the part after the @, here -oProxyCommand=x, which begins like an ssh
    // option. The user name in front does not hide it.
    EXPECT_EQ(invoke("connect_host", { { "host", "me@-oProxyCommand=x" } })["error"],
        "me@-oProxyCommand=x is not a host name: the host starts with -");
}

}
