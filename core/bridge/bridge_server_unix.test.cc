// The bridge server on a Unix socket, as the remote server's daemon runs it:
// real sockets in a temporary folder, a blocking client on its own thread
// (or in a child process of another user) while this thread runs the loop.

#include "bridge/bridge_server.h"
#include "base/main_loop.h"
#include "testing/temp_folder.h"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace {

// Checks which requests the bridge upgrades on a Unix socket, which users it answers, and how its
// socket file is created, replaced and removed. start() binds server.sock in the fixture's folder;
// with_client then runs ask() on a second thread, which sends one request over connect_unix and
// returns the raw answer for status_line to cut down. The test of another user forks instead,
// since a user change must not touch the test process. A recv gives up after ten seconds, less
// than the twenty the loop is given, so a silent server ends in a failed expectation and not in a
// hang.
UniqueFd connect_unix(std::filesystem::path const& path)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // std::string::copy writes no terminator. The address was zeroed and its last byte is left
    // alone, so the path still ends in NUL.
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    timeval timeout { 10, 0 };
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        fd.reset();
    return fd;
}

// Sends `request` and reads until the answer's head is complete, or until
// the server closes.
std::string ask(std::filesystem::path const& socket_path, std::string const& request)
{
    auto fd = connect_unix(socket_path);
    if (!fd.is_valid())
        return "<connect failed>";
    ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
    std::string received;
    char buffer[4096];
    // The whole text is searched again after each read, so a blank line split over two reads is
    // still found.
    while (received.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        // Zero means the server closed, a negative value an error or the timeout. Either way the
        // caller gets what came so far, which is empty when there was no answer.
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

// Without a line break, find gives npos and the whole text is returned, so "<connect failed>"
// shows up unchanged in a failed expectation.
std::string status_line(std::string const& response) { return response.substr(0, response.find("\r\n")); }

std::string upgrade_request(std::string const& query, std::string const& extra_headers = "Sec-WebSocket-Version: 13\r\n")
{
    // Only the final blank line is added here: `query` brings its own "?", and each extra header
    // its own line end.
    return "GET /bridge" + query + " HTTP/1.1\r\nHost: evil.example\r\nOrigin: http://evil.example\r\n"
           "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        + extra_headers + "\r\n";
}

class BridgeServerOnUnixSocket : public testing::Test {
protected:
    std::filesystem::path socket_path() const { return folder / "server.sock"; }

    void start()
    {
        // ASSERT_TRUE needs a function returning void, so the server is handed over through the
        // fixture's member.
        auto created = BridgeServer::create_on_unix_socket(socket_path());
        ASSERT_TRUE(created.has_value()) << created.error().text;
        server = std::move(*created);
    }

    template<typename Function>
    auto with_client(Function client_side)
    {
        // A deferred future would never report ready to the zero-second poll below; launch::async
        // forces a real thread.
        auto future = std::async(std::launch::async, client_side);
        bool finished = run_main_loop_until(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(20));
        EXPECT_TRUE(finished);
        return future.get();
    }

    // Members are destroyed in reverse order, so the server goes while the folder holding its
    // socket still exists.
    TempFolder folder;
    std::unique_ptr<BridgeServer> server;
};

TEST_F(BridgeServerOnUnixSocket, UpgradesWithoutTokenHostOrOriginButKeepsTheOtherChecks)
{
    start();
    struct Case {
        char const* behaviour;
        std::string request;
        std::string status;
    };
    Case const cases[] = {
        { "no token, a foreign Host and Origin", upgrade_request("?instance=page-1&ack=1&ack_frames=1&binary=1"),
            "HTTP/1.1 101 Switching Protocols" },
        { "a wrong token is no matter either", upgrade_request("?token=wrong"), "HTTP/1.1 101 Switching Protocols" },
        { "the WebSocket version", upgrade_request("", "Sec-WebSocket-Version: 8\r\n"), "HTTP/1.1 426 Upgrade Required" },
        { "no upgrade asked for", "GET /bridge HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 403 Forbidden" },
        { "a bad key", "GET /bridge HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: short\r\n\r\n",
            "HTTP/1.1 400 Bad Request" },
    };
    for (auto const& test : cases) {
        // The client thread gets copies of the path and the request and never touches the fixture.
        auto path = socket_path();
        auto response = with_client([path, request = test.request] { return ask(path, request); });
        EXPECT_EQ(status_line(response), test.status) << test.behaviour << "\n" << response;
    }
    EXPECT_EQ(server->port(), 0u);
}

TEST_F(BridgeServerOnUnixSocket, TheSocketIsOwnerOnlyFromTheStartAndGoesWithTheServer)
{
    // With no mask, a plain bind would leave the file at 0777, so the 0600 below has to come from
    // the server. The mask belongs to the whole process and is put back at once.
    mode_t previous = ::umask(0);
    start();
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::lstat(socket_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // 07777 drops the file type but keeps the setuid, setgid and sticky bits, so these must be
    // clear too.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    server.reset();
    EXPECT_FALSE(std::filesystem::exists(socket_path()));
}

TEST_F(BridgeServerOnUnixSocket, ReplacesOnlyAStaleSocket)
{
    auto path = socket_path();
    {
        // A server that ended without removing its socket file.
        UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        path.native().copy(address.sun_path, sizeof address.sun_path - 1);
        // bind creates the file, and closing the descriptor at the end of the block does not
        // remove it.
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    start();
    auto response = with_client([path] { return ask(path, upgrade_request("")); });
    EXPECT_EQ(status_line(response), "HTTP/1.1 101 Switching Protocols");

    // The first server is still alive here, so the same path that was taken over above must now be
    // refused.
    auto second = BridgeServer::create_on_unix_socket(path);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().text, "a server listens on " + path.string() + " already");

    auto other = folder.write("not-a-socket", "mine");
    auto on_a_file = BridgeServer::create_on_unix_socket(other);
    ASSERT_FALSE(on_a_file.has_value());
    EXPECT_EQ(on_a_file.error().text, other.string() + " is there and is not a socket; remove it");

    // The name alone is 120 bytes, over the limit of 107 however short the folder's path is.
    auto too_long = BridgeServer::create_on_unix_socket(folder.path() / std::string(120, 'x'));
    ASSERT_FALSE(too_long.has_value());
    EXPECT_TRUE(too_long.error().text.ends_with("is too long (at most 107 bytes)")) << too_long.error().text;
}

TEST_F(BridgeServerOnUnixSocket, ClosesAnotherUsersConnectionAtOnceEvenWhenTheFolderIsOpen)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can connect as another user";
    start();
    // Opened up by mistake: the uid check still holds.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
    // Connecting needs write permission on the socket and search permission on the folder. With
    // both granted, the file system no longer stops the child.
    ASSERT_EQ(::chmod(socket_path().c_str(), 0666), 0);
    // The request and the address are built before the fork, so the child has nothing to allocate.
    auto request = upgrade_request("");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    socket_path().native().copy(address.sun_path, sizeof address.sun_path - 1);

    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // Raw system calls only, no allocation: this is a copy of a process
        // with threads.
        ::close(report[0]);
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (::syscall(SYS_setresgid, 65534, 65534, 65534) != 0 || ::syscall(SYS_setresuid, 65534, 65534, 65534) != 0)
            ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[512];
        ssize_t n;
        // The child passes on whatever the server sends and exits with 0 either way; the verdict
        // is whether the pipe stayed empty.
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            (void)!::write(report[1], buffer, static_cast<std::size_t>(n));
        ::_exit(0);
    }
    ::close(report[1]);
    UniqueFd reading(report[0]);
    int status = -1;
    // WNOHANG returns 0 while the child runs, so the loop keeps turning and the server can deal
    // with the connection.
    bool ended = run_main_loop_until([&] { return ::waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(20));
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: cannot become another user; 3: cannot connect";
    char buffer[512];
    // The parent closed its writing end and the child's went with the child, so an empty pipe
    // reads as end of file instead of blocking.
    EXPECT_EQ(::read(reading.get(), buffer, sizeof buffer), 0) << "another user's connection got an answer";
    EXPECT_EQ(server->connection_count(), 0u);

    auto path = socket_path();
    // The same request from the server's own user is upgraded, which shows that the user was
    // refused above and not the request.
    auto response = with_client([path, request] { return ask(path, request); });
    EXPECT_EQ(status_line(response), "HTTP/1.1 101 Switching Protocols");
}

}
