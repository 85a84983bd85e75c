/*
 * Connects to a Unix socket and starts its server when nobody answers. The first attempt takes no
 * lock, so a running daemon costs one connect. When it fails in a way nothing_listens accepts,
 * connect_to_daemon takes the file lock, tries again, calls start_detached and then polls until
 * the socket answers or launch.wait runs out. A connected socket goes through checked before it is
 * returned.
 */
#include "server/daemon_connection.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The connected socket, or an invalid one with `error` set.
UniqueFd try_connect(std::filesystem::path const& path, int& error)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.is_valid()) {
        error = errno;
        return fd;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The >= keeps a byte for the terminating zero, which the cleared address supplies: with
    // Linux's 108-byte sun_path, a path of 107 bytes fits and one of 108 is refused.
    if (path.native().size() >= sizeof address.sun_path) {
        error = ENAMETOOLONG;
        return {};
    }
    path.native().copy(address.sun_path, path.native().size());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        error = errno;
        return {};
    }
    return fd;
}

// ENOENT means no socket file yet, ECONNREFUSED a file with no listener behind it. Starting a
// daemon can cure both; other errors go to the caller.
bool nothing_listens(int error) { return error == ENOENT || error == ECONNREFUSED; }

// The folder keeps others out; should it not, our bytes still go to no
// other user's process.
Result<UniqueFd> checked(UniqueFd fd, std::filesystem::path const& path)
{
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) < 0)
        return Error::from_errno("cannot tell who listens on " + path.string());
    if (peer.uid != ::geteuid())
        return Error { "the server socket " + path.string() + " is served by uid " + std::to_string(peer.uid) + ", not by you" };
    return fd;
}

}

Status start_detached(DaemonLaunch const& launch)
{
    // Everything the children need is made before forking: after fork they
    // only make system calls.
    std::vector<char*> argv;
    for (auto const& argument : launch.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the arguments by this null. The other pointers borrow the strings in
    // `launch`, which must stay unchanged until the fork.
    argv.push_back(nullptr);
    char const* executable = launch.executable.c_str();

    pid_t child = ::fork();
    if (child < 0)
        return Error::from_errno("fork");
    if (child == 0) {
        ::setsid();
        // The first child exits at once, so the waitpid below is short and the second is adopted
        // by another process. Not being a session leader, the second cannot gain a controlling
        // terminal by opening one.
        if (::fork() != 0)
            ::_exit(0);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::close_range(3, ~0U, 0);
        // From here on a relative launch.executable would be looked up under /, so the path should
        // be absolute.
        if (::chdir("/") < 0)
            ::_exit(127);
        ::execv(executable, argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // Success here does not tell that the program runs: a failed exec shows up in
    // connect_to_daemon as a socket that stays silent until the deadline.
    return ok();
}

Result<UniqueFd> connect_to_daemon(ServerFolder const& folder, DaemonLaunch const& launch)
{
    auto const socket_path = folder.socket_path();
    int error = 0;
    if (auto fd = try_connect(socket_path, error); fd.is_valid())
        return checked(std::move(fd), socket_path);
    if (!nothing_listens(error))
        return Error::from_errno("cannot connect to " + socket_path.string(), error);

    // Held until this function returns, so a second client waits here through the whole start and
    // then finds the socket answering.
    UniqueFd lock(::open(folder.lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.is_valid())
        return Error::from_errno("cannot open " + folder.lock_path().string());
    while (::flock(lock.get(), LOCK_EX) < 0) {
        if (errno != EINTR)
            return Error::from_errno("cannot lock " + folder.lock_path().string());
    }
    // Whoever held the lock before us may have started it.
    if (auto fd = try_connect(socket_path, error); fd.is_valid())
        return checked(std::move(fd), socket_path);
    if (auto started = start_detached(launch); !started)
        return Error { "cannot start the server: " + started.error().text };
    auto deadline = std::chrono::steady_clock::now() + launch.wait;
    for (;;) {
        if (auto fd = try_connect(socket_path, error); fd.is_valid())
            return checked(std::move(fd), socket_path);
        // While the daemon starts, a missing file and then a refused connection are expected;
        // anything else ends the wait early.
        if (!nothing_listens(error))
            return Error::from_errno("cannot connect to " + socket_path.string(), error);
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Error { "the server did not start listening on " + socket_path.string() + " within "
        + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(launch.wait).count()) + " s (its log: "
        + folder.log_path().string() + ")" };
}
