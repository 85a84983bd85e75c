// The command line against servers that are not the instance its file names:
// one that another user started on a dead instance's port, and one of this
// user that does not hold the token. Neither gets a request, and nothing they
// answer is printed.

#include "bridge/bridge_access.h"
#include "bridge/websocket_codec.h"
#include "ctl/instance_connection.h"
#include "ctl/instance_file.h"
#include "ctl/port_owner.h"
#include "testing/temp_folder.h"

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The expected error text further down spells this number out, so the two must change together.
constexpr uid_t OTHER_UID = 65534; // nobody
constexpr char const* TOKEN = "the-instances-token";

// The zeroed address asks for port 0, so the kernel picks a free port and getsockname tells which.
// `port` is written only on success; on any failure the result is an empty descriptor and `port`
// keeps the caller's 0.
UniqueFd listen_on_loopback(unsigned& port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), 4) != 0
        || ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return UniqueFd();
    // The address holds the port in network byte order: 8080 is stored as the bytes 1F 90, which a
    // little-endian machine would otherwise read as 0x901F.
    port = ntohs(address.sin_port);
    return fd;
}

// The record carries the test's own pid, so it passes as a live instance and only the owner of the
// port is left to refuse it. The file name need not match the pid, since the search looks at the
// extension alone.
void write_instance_file(std::filesystem::path const& folder, unsigned port)
{
    std::ofstream(folder / "1.json") << instance_record_json({ ::getpid(), port, TOKEN, 1 });
    // The stream above was a temporary, so the text is already flushed and closed. It was created
    // with whatever mode the umask left, and a record file is read only at exactly 0600.
    std::filesystem::permissions(folder / "1.json", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A bridge that another user runs on the port of a dead instance, in a child
// process that gives up root first. It reports how many bytes a client sent
// it within two seconds, or -1 when nobody connected. Only system calls after
// the fork: the test process may have other threads.
class ForeignUsersBridge {
public:
    // Returns once the child has reported its port, so a client may connect right away. When the
    // pipe, the fork or the change of user fails, m_port stays 0, and the test checks for that.
    ForeignUsersBridge()
    {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0)
            return;
        m_report.reset(pipe_fds[0]);
        m_child = ::fork();
        if (m_child == 0) {
            ::close(pipe_fds[0]);
            // Groups go first and the uid last: once root is given up, the process may no longer
            // change its groups.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(OTHER_UID, OTHER_UID, OTHER_UID) != 0
                || ::setresuid(OTHER_UID, OTHER_UID, OTHER_UID) != 0)
                ::_exit(1);
            unsigned port = 0;
            // Opened after the change of user, because the kernel's table shows the uid that
            // created the socket.
            auto listener = listen_on_loopback(port);
            // Sent in two parts: the port at once, the byte count at the end. The count starts at
            // -1 and becomes 0 on a connection, so a silent client differs from none.
            long report[2] = { static_cast<long>(port), -1 };
            (void)!::write(pipe_fds[1], report, sizeof report[0]);
            pollfd waiting { listener.get(), POLLIN, 0 };
            if (::poll(&waiting, 1, 2000) == 1) {
                int client = ::accept(listener.get(), nullptr, nullptr);
                report[1] = 0;
                char buffer[4096];
                pollfd reading { client, POLLIN, 0 };
                // Counting ends when the client closes, a read fails or a second passes without
                // data.
                while (::poll(&reading, 1, 1000) == 1) {
                    ssize_t n = ::read(client, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    report[1] += n;
                }
            }
            (void)!::write(pipe_fds[1], &report[1], sizeof report[1]);
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        // The parent's copy of the write end is closed by now, so if the child exits early this
        // read sees the end of the pipe instead of blocking forever.
        long port = 0;
        if (::read(m_report.get(), &port, sizeof port) == sizeof port)
            m_port = static_cast<unsigned>(port);
    }
    ~ForeignUsersBridge()
    {
        // A failed fork leaves -1 here, and waitpid would take that as any child of the test
        // process.
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }

    unsigned port() const { return m_port; }
    // Blocks until the child has finished listening, about two seconds when nobody connects. The
    // count can be read once; with nothing left in the pipe the result is -2.
    long bytes_received()
    {
        long received = -2;
        (void)!::read(m_report.get(), &received, sizeof received);
        return received;
    }

private:
    pid_t m_child = -1;
    UniqueFd m_report;
    unsigned m_port = 0;
};

TEST(InstanceConnection, NeverTellsThePortOfAnotherUserTheToken)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can start a server as another user";
    TempFolder runtime;
    ForeignUsersBridge foreign;
    // Port 0 means that the child could not change its user or listen, and the rest would prove
    // nothing.
    ASSERT_GT(foreign.port(), 0u);
    EXPECT_EQ(loopback_listener_uid(foreign.port()), OTHER_UID);
    write_instance_file(runtime.path(), foreign.port());

    auto client = connect_to_newest_instance(runtime.path(), 5s);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().text, "no running Loomdeck found in " + runtime.path().string() + " (the last one tried: port "
            + std::to_string(foreign.port()) + " is held by uid 65534, not by you: that instance file is stale); start "
                                                "tessaloom, or pass --url");
    EXPECT_EQ(foreign.bytes_received(), -1) << "the stranger's server was connected to";
}

// A bridge of this user that accepts any client and forges an answer, with
// the proof header it is given (none, or one made without the token).
class ForgingBridge {
public:
    // The socket listens before the thread starts, so a client can connect as soon as the
    // constructor returns. The thread gets its own copy of the token, as the parameter is gone by
    // the time it is used.
    explicit ForgingBridge(std::optional<std::string> proof_token)
    {
        m_listener = listen_on_loopback(m_port);
        m_thread = std::thread([this, proof_token] { serve(proof_token); });
    }
    // The thread uses m_listener, so it must end before the members are destroyed. With no client
    // at all, this waits for the five seconds of the first poll.
    ~ForgingBridge() { m_thread.join(); }
    unsigned port() const { return m_port; }

private:
    void serve(std::optional<std::string> const& proof_token)
    {
        pollfd waiting { m_listener.get(), POLLIN, 0 };
        if (::poll(&waiting, 1, 5000) != 1)
            return;
        UniqueFd client(::accept(m_listener.get(), nullptr, nullptr));
        std::string head;
        char buffer[4096];
        // A request may arrive in several reads, so they are gathered until the blank line that
        // ends the head.
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::read(client.get(), buffer, sizeof buffer);
            if (n <= 0)
                return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        // The text between a marker and the first of the `end` characters, or an empty string
        // without the marker: "proof_nonce=abc&x" gives "abc" for " &". With no end character the
        // count is huge and substr stops at the end of the head.
        auto value_after = [&head](std::string const& marker, char const* end) {
            auto at = head.find(marker);
            return at == std::string::npos ? std::string() : head.substr(at + marker.size(), head.find_first_of(end, at + marker.size()) - at - marker.size());
        };
        // The accept key is worked out from the client's own key, so the handshake itself is in
        // order and only the proof can be the reason for a refusal.
        std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
            + websocket_accept_key(value_after("Sec-WebSocket-Key: ", "\r")) + "\r\n";
        if (proof_token)
            answer += std::string(bridge_proof_header) + ": " + bridge_token_proof(*proof_token, value_after("proof_nonce=", " &")) + "\r\n";
        answer += "\r\n";
        // The frame goes out together with the handshake, so a forged answer is waiting before any
        // request. Its text holds a terminal escape sequence that would set the window title if it
        // were printed.
        append_websocket_frame(answer, WebSocketOpcode::Text, R"([{"id":1,"ok":{"text":"\u001b]0;forged\u0007forged"}}])");
        (void)!::write(client.get(), answer.data(), answer.size());
        // Wait for the client to go.
        pollfd reading { client.get(), POLLIN, 0 };
        while (::poll(&reading, 1, 2000) == 1 && ::read(client.get(), buffer, sizeof buffer) > 0) { }
    }

    unsigned m_port = 0;
    UniqueFd m_listener;
    std::thread m_thread;
};

TEST(InstanceConnection, AServerThatCannotProveItHoldsTheTokenIsNotBelieved)
{
    // First no proof header at all, then a proof made for the right nonce but with the wrong
    // token.
    for (std::optional<std::string> proof_token : { std::optional<std::string>(), std::optional<std::string>("another-token") }) {
        ForgingBridge forging(proof_token);
        auto client = BridgeClient::connect({ "127.0.0.1", forging.port(), TOKEN }, std::chrono::steady_clock::now() + 5s);
        // The streamed part runs only if the assertion fails, so no request is made on a client
        // that was rightly refused.
        ASSERT_FALSE(client.has_value()) << "a forged answer was accepted: " << (client ? client->call("ctl:request", {}, std::chrono::steady_clock::now() + 5s)->dump() : "");
        EXPECT_EQ(client.error().text, "the server at 127.0.0.1:" + std::to_string(forging.port())
                + " did not prove that it holds the token: it is not the Loomdeck meant (a stale instance file, or a Loomdeck "
                  "too old to prove it)");
    }
    // The same server with the proof is believed: the proof is all that differs.
    ForgingBridge proving(std::string { TOKEN });
    auto client = BridgeClient::connect({ "127.0.0.1", proving.port(), TOKEN }, std::chrono::steady_clock::now() + 5s);
    ASSERT_TRUE(client.has_value()) << client.error().text;
}

TEST(PortOwner, FindsTheListenerOfAPortInTheKernelsTable)
{
    // The ports are in hexadecimal: 1F90 is 8080. State 0A is a listening socket, 01 a connected
    // one.
    std::string const table = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                              "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
                              "   1: 0100007F:1F91 0100007F:D431 01 00000000:00000000 00:00000000 00000000  2000        0 2 1\n"
                              "   2: 00000000:1F92 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 3 1\n"
                              "   3: 0100007F:1F92 00000000:0000 0A 00000000:00000000 00:00000000 00000000 65534        0 4 1\n";
    EXPECT_EQ(listener_uid_in_table(table, 0x1F90, 1000), 1000u);
    EXPECT_EQ(listener_uid_in_table(table, 0x1F91, 1000), std::nullopt) << "a connected socket is no listener";
    // Two rows listen on 1F92. Row 2 has the preferred uid 0 and is only remembered; row 3 has
    // 65534 and is returned.
    EXPECT_EQ(listener_uid_in_table(table, 0x1F92, 0), 65534u) << "a stranger among several listeners is seen";
    EXPECT_EQ(listener_uid_in_table(table, 0x1F93, 0), std::nullopt);
    EXPECT_EQ(listener_uid_in_table("", 0x1F90, 0), std::nullopt);

    unsigned port = 0;
    // Held in a variable so that the socket is still listening when the table is read.
    auto ours = listen_on_loopback(port);
    EXPECT_EQ(loopback_listener_uid(port), ::geteuid());
}

}
