// Links to a real sshd on 127.0.0.1 (core/testing/ssh_server.h), through the
// real ssh: the remote commands are small scripts standing in for the
// host's server, the page's socket one end of a socket pair.

#include "base/main_loop.h"
#include "hosts/host_links.h"
#include "testing/ssh_server.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>
#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;

// The closing newline matters: read_hello acts only on complete lines. The fields after the name
// are what the first test expects back as version, machine and libc.
constexpr char hello_line[] = "loomdeck-server 1 x86_64 glibc-2.36\n";

// Gives each test a running ssh server and a script that prints the hello and then echoes its
// input. Bytes sent through a splice therefore come back over the whole path, through ssh in both
// directions.
class HostLinkSsh : public testing::Test {
protected:
    void SetUp() override
    {
        if (auto reason = SshServer::unavailable())
            GTEST_SKIP() << *reason;
        m_server = SshServer::start();
        ASSERT_TRUE(m_server);
        m_environment.set("TESSALOOM_SSH", m_server->ssh_program());
        // The host's server, played by cat: everything sent comes back.
        m_echo = m_server->write_script("echo-server", std::string("#!/bin/sh\nprintf '") + hello_line + "'\nexec cat\n");
    }

    // Connects and waits for the answer.
    Result<ServerHello> connect(HostLinks& links, std::string const& host, std::string const& command)
    {
        // Stays empty until the callback runs, which lets the wait tell "no answer yet" from an
        // answer that is an error.
        std::optional<Result<ServerHello>> answer;
        links.connect(host, command, [&answer](Result<ServerHello> hello) { answer = std::move(hello); });
        EXPECT_TRUE(run_main_loop_until([&] { return answer.has_value(); }, 30s));
        if (!answer)
            return Error { "no answer" };
        return *answer;
    }

    // The page's end and ours of a socket pair, both non-blocking.
    static std::pair<UniqueFd, UniqueFd> socket_pair()
    {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
        return { UniqueFd(ends[0]), UniqueFd(ends[1]) };
    }

    // Reads from `fd` while the loop runs until `done` or the end of stream.
    static bool read_until(int fd, std::string& received, std::function<bool()> const& done, bool* closed = nullptr)
    {
        // Polls the non-blocking socket once a turn, so the splice can work in between; a recv
        // that finds nothing just goes on to the next check. The end of stream is noticed only
        // when `closed` is given.
        return run_main_loop_until(
            [&] {
                char buffer[65536];
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n > 0)
                    received.append(buffer, static_cast<std::size_t>(n));
                if (n == 0 && closed)
                    *closed = true;
                return done() || (closed && *closed);
            },
            20s);
    }

    static bool process_is_gone(int pid)
    {
        // Signal 0 only tests whether the process exists. One that has ended but is not reaped
        // still exists, so ESRCH also proves that it was reaped.
        return run_main_loop_until([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 10s);
    }

    ScopedEnvironment m_environment;
    std::unique_ptr<SshServer> m_server;
    std::string m_echo;
};

TEST_F(HostLinkSsh, AReadyLinkCarriesThePagesBytesBothWaysAndEndsSshWhenThePageCloses)
{
    int changes = 0;
    HostLinks links([&changes] { ++changes; });
    auto hello = connect(links, "testhost", m_echo);
    ASSERT_TRUE(hello) << hello.error().text;
    EXPECT_EQ(hello->version, 1);
    EXPECT_EQ(hello->machine, "x86_64");
    EXPECT_EQ(hello->libc, "glibc-2.36");
    // The first change is the link becoming ready; the second, checked further down, is its end.
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(links.has_ready_link("testhost"));
    // Taken while the link is there, since the link is gone by the time the process is checked.
    auto pid = links.links_of("testhost").front()->ssh_pid();
    ASSERT_GT(pid, 0);

    auto [page, test] = socket_pair();
    ASSERT_TRUE(links.splice("testhost", page, "GET /bridge HTTP/1.1\r\n\r\n"));
    // A spliced link is in use and no longer counts as ready for another socket.
    EXPECT_FALSE(links.has_ready_link("testhost"));
    std::string received;
    // The request head was given to splice and not written by the test, so its echo shows that it
    // went to the host first.
    ASSERT_TRUE(read_until(test.get(), received, [&] { return received == "GET /bridge HTTP/1.1\r\n\r\n"; })) << received;
    ASSERT_EQ(::send(test.get(), "typed", 5, MSG_NOSIGNAL), 5);
    ASSERT_TRUE(read_until(test.get(), received, [&] { return received.ends_with("typed"); })) << received;

    // Closing the page's end is the only trigger here: the splice ends, which ends the link and
    // its ssh.
    test.reset();
    EXPECT_TRUE(process_is_gone(pid)) << "ssh still runs after the page closed";
    EXPECT_TRUE(run_main_loop_until([&] { return links.links_of("testhost").empty(); }, 5s));
    EXPECT_EQ(changes, 2);
    // A host named by the caller comes first, and testhost is still listed after its link has
    // gone, now as not connected.
    auto hosts = links.hosts({ "elsewhere" });
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[1].name, "testhost");
    EXPECT_FALSE(hosts[1].connected);
}

TEST_F(HostLinkSsh, AFloodToASlowReaderArrivesWholeWithoutGrowingTheBuffers)
{
    HostLinks links([] { });
    ASSERT_TRUE(connect(links, "testhost", m_echo));
    auto [page, test] = socket_pair();
    // Small kernel buffers fill early, so the pressure of the slow reader soon reaches the splice.
    int small = 16 * 1024;
    ::setsockopt(test.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(test.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // 32 KiB against more than 4 MiB of data: a splice that kept whatever it could not deliver
    // would go far past this.
    constexpr std::size_t bound = 32 * 1024;
    ASSERT_TRUE(links.splice("testhost", page, "", bound));

    std::string sent;
    // Numbered lines make each piece different, so lost, repeated or swapped data shows in the
    // comparison.
    for (std::size_t i = 0; sent.size() < 4 * 1024 * 1024; ++i)
        sent += "line " + std::to_string(i) + " of the flood\n";
    std::size_t sent_offset = 0;
    std::string received;
    ASSERT_TRUE(run_main_loop_until(
        [&] {
            if (sent_offset < sent.size()) {
                // The socket is non-blocking: a send may take part of the data or none, and the
                // offset moves only by what was taken.
                ssize_t n = ::send(test.get(), sent.data() + sent_offset, std::min<std::size_t>(sent.size() - sent_offset, 65536), MSG_NOSIGNAL);
                if (n > 0)
                    sent_offset += static_cast<std::size_t>(n);
            }
            // The slow reader: a little each turn, while the writer sends
            // sixteen times as much.
            {
                char buffer[4096];
                ssize_t n = ::recv(test.get(), buffer, sizeof buffer, 0);
                if (n > 0)
                    received.append(buffer, static_cast<std::size_t>(n));
            }
            return received.size() == sent.size();
        },
        120s))
        << received.size() << " of " << sent.size();
    EXPECT_TRUE(received == sent) << "the echo differs from what was sent";
    auto const* splice = links.links_of("testhost").front()->splice();
    ASSERT_NE(splice, nullptr);
    // Read while the link is still open, as the splice and its record belong to the link.
    EXPECT_LE(splice->largest_buffered_bytes(), bound);
}

TEST_F(HostLinkSsh, KillingSshMidTransferClosesThePagesSocket)
{
    HostLinks links([] { });
    ASSERT_TRUE(connect(links, "testhost", m_echo));
    auto pid = links.links_of("testhost").front()->ssh_pid();
    auto [page, test] = socket_pair();
    ASSERT_TRUE(links.splice("testhost", page, ""));
    std::string received;
    ASSERT_EQ(::send(test.get(), "before", 6, MSG_NOSIGNAL), 6);
    // The round trip proves that bytes are flowing before ssh is killed, so the test does not
    // catch a link still being set up.
    ASSERT_TRUE(read_until(test.get(), received, [&] { return received == "before"; }));

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    bool closed = false;
    // The condition is never true, so this returns only at the end of stream or after the 20
    // second limit; `closed` tells which.
    read_until(test.get(), received, [] { return false; }, &closed);
    EXPECT_TRUE(closed) << "the page's socket stays open after ssh died";
    EXPECT_TRUE(process_is_gone(pid)) << "ssh was not reaped";
    EXPECT_TRUE(run_main_loop_until([&] { return links.links_of("testhost").empty(); }, 5s));
}

TEST_F(HostLinkSsh, FailuresAreToldInTheWordsThePageShows)
{
    if (::access((std::string(::getpwuid(::getuid())->pw_dir) + "/.local/bin/tessaloom-server").c_str(), F_OK) == 0)
        GTEST_SKIP() << "this user has a tessaloom-server in ~/.local/bin, which the second attempt would find";
    // The greeting line checks that text before the hello is skipped; the hello after it is well
    // formed and fails only on its version.
    auto other_version = m_server->write_script("other-version", "#!/bin/sh\necho 'Welcome!'\necho 'loomdeck-server 2 x86_64 glibc-2.40'\nexec cat\n");
    // Status 1 without "not found" in the text must not lead to a second attempt; the script's own
    // last line becomes the reason.
    auto failing = m_server->write_script("failing", "#!/bin/sh\necho 'tessaloom-server: the folder /tmp/x is not ours' >&2\nexit 1\n");
    struct FailureCase {
        char const* host;
        std::string command;
        std::string error;
    };
    // In order: neither command exists on the host, ssh itself is refused, the version differs,
    // the server fails by itself, and the name is rejected before it could reach ssh as an option.
    FailureCase const cases[] = {
        { "testhost", "/nonexistent/tessaloom-server --stdio", "tessaloom-server is not installed on testhost" },
        { "refusedhost", m_echo, "cannot reach refusedhost: " + m_server->user() + "@127.0.0.1: Permission denied (publickey)." },
        { "testhost", other_version, "the server on testhost speaks version 2; this Loomdeck needs 1" },
        { "testhost", failing, "cannot reach testhost: tessaloom-server: the folder /tmp/x is not ours" },
        { "-oProxyCommand=touch", m_echo, "-oProxyCommand=touch is not a host name: it starts with -" },
    };
    for (auto const& test : cases) {
        // A new HostLinks for each case, so no link or host is carried over from the one before.
        HostLinks links([] { });
        auto hello = connect(links, test.host, test.command);
        ASSERT_FALSE(hello.has_value()) << test.command;
        EXPECT_EQ(hello.error().text, test.error);
        EXPECT_TRUE(run_main_loop_until([&] { return links.links_of(test.host).empty(); }, 5s)) << test.command;
    }
}

TEST_F(HostLinkSsh, AReadyLinkThatNoSocketTakesIsEnded)
{
    int changes = 0;
    // The 200 ms is how long a ready link may wait for a socket, short enough for the test to see
    // it run out.
    HostLinks links([&changes] { ++changes; }, 200ms);
    ASSERT_TRUE(connect(links, "testhost", m_echo));
    auto pid = links.links_of("testhost").front()->ssh_pid();
    EXPECT_TRUE(links.hosts({})[0].connected);
    EXPECT_TRUE(run_main_loop_until([&] { return links.links_of("testhost").empty(); }, 5s));
    EXPECT_TRUE(process_is_gone(pid));
    // One change for becoming ready and one for the end, just as when a page closes its link.
    EXPECT_EQ(changes, 2);
    auto [page, test] = socket_pair();
    EXPECT_FALSE(links.splice("testhost", page, ""));
    EXPECT_TRUE(page.is_valid()) << "a refused socket stays with its owner";
}

}
