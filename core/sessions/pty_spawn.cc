/*
 * Opens and sizes the terminal, prepares everything the child will read, then forks. The child
 * attaches the slave, resets inherited state and tries the candidate paths in turn. Meanwhile the
 * parent blocks on the error pipe: end of file means exec took place, a whole int is the errno of
 * the step that failed. The caller therefore gets either a running program or an error with the
 * child already reaped.
 */
#include "sessions/pty_spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// execvp would search the PATH of our own process; the shell must be found
// on the PATH it will itself run with.
std::vector<std::string> executable_candidates(ShellLaunch const& launch)
{
    // A name with a slash skips the search. A relative one is resolved after run_child has changed
    // folder, so it counts from the working directory.
    if (launch.program.find('/') != std::string::npos)
        return { launch.program };
    auto path = environment_value(launch.environment, "PATH").value_or("/bin:/usr/bin");
    std::vector<std::string> candidates;
    std::size_t start = 0;
    for (;;) {
        auto end = path.find(':', start);
        auto directory = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry stands for the current directory: "/bin::/usr/bin" with program "sh"
        // gives "/bin/sh", "./sh" and "/usr/bin/sh".
        candidates.push_back((directory.empty() ? std::string(".") : directory) + "/" + launch.program);
        // Tested only after the push, so the last entry counts too, even the empty one after a
        // trailing colon.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return candidates;
}

// The pointers borrow the strings' storage, so the strings must stay alive and unchanged until
// exec. The closing null is how execve finds the end.
std::vector<char*> pointer_array(std::vector<std::string> const& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto const& string : strings)
        pointers.push_back(const_cast<char*>(string.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Uses _exit because exit would run the parent's exit handlers and flush its copied stdio buffers
// a second time.
void write_errno_and_exit(int pipe_fd, int error_number)
{
    while (::write(pipe_fd, &error_number, sizeof error_number) < 0 && errno == EINTR) { }
    ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void run_child(int slave_fd, int error_fd, ShellLaunch const& launch, std::vector<std::string> const& candidates,
    char* const* argv, char* const* envp, char const* fallback_directory)
{
    // Must precede TIOCSCTTY: only a session leader without a controlling terminal can acquire
    // one.
    if (::setsid() < 0)
        write_errno_and_exit(error_fd, errno);
    if (::ioctl(slave_fd, TIOCSCTTY, 0) < 0)
        write_errno_and_exit(error_fd, errno);
    for (int target = 0; target <= 2; ++target)
        if (::dup2(slave_fd, target) < 0)
            write_errno_and_exit(error_fd, errno);

    // Ignored signals and the blocked mask survive exec, so without this reset the shell would
    // inherit both from our process.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        ::sigaction(signal_number, &default_action, nullptr); // SIGKILL, SIGSTOP and libc's own fail harmlessly.
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);

    // Everything above 2 closes at exec; the error pipe stays usable until then.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) < 0) {
        // For kernels without this call or flag. Numbers that are not open just fail with EBADF.
        for (int fd = 3; fd < 65536; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    if (::chdir(launch.working_directory.c_str()) < 0)
        ::chdir(fallback_directory); // A folder we may not enter: start where a shell would.

    int error_number = ENOENT;
    bool denied = false;
    for (auto const& candidate : candidates) {
        ::execve(candidate.c_str(), argv, envp);
        error_number = errno;
        // A later directory may still hold a runnable file, so the search goes on. If none runs,
        // EACCES is reported in preference to a later ENOENT, since it names the real obstacle.
        if (error_number == EACCES) {
            denied = true;
            continue;
        }
        // These errors mean the candidate cannot be reached here. Others, such as ENOEXEC, mean it
        // was found but cannot run, which ends the search.
        if (error_number != ENOENT && error_number != ENOTDIR && error_number != ESTALE && error_number != ENODEV
            && error_number != ETIMEDOUT && error_number != ELOOP && error_number != ENAMETOOLONG)
            break;
    }
    write_errno_and_exit(error_fd, denied ? EACCES : error_number);
    ::_exit(127);
}

}

Result<SpawnedPty> spawn_on_pty(ShellLaunch const& launch, std::uint16_t rows, std::uint16_t cols)
{
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.is_valid())
        return Error::from_errno("open pseudo-terminal");
    if (::grantpt(master.get()) < 0 || ::unlockpt(master.get()) < 0)
        return Error::from_errno("open pseudo-terminal");
    char slave_name[128];
    if (int error = ::ptsname_r(master.get(), slave_name, sizeof slave_name); error != 0)
        return Error::from_errno("open pseudo-terminal", error);
    UniqueFd slave(::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.is_valid())
        return Error::from_errno(std::string("open ") + slave_name);
    // Set before fork, so the program reads the right size from its first moment.
    winsize size {};
    size.ws_row = rows;
    size.ws_col = cols;
    if (::ioctl(master.get(), TIOCSWINSZ, &size) < 0)
        return Error::from_errno("resize");

    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) < 0)
        return Error::from_errno("pipe");
    UniqueFd error_read(error_pipe[0]);
    UniqueFd error_write(error_pipe[1]);

    // Everything the child needs is built before fork: after it, the child
    // may not allocate.
    auto candidates = executable_candidates(launch);
    auto argv = pointer_array(launch.arguments);
    auto envp = pointer_array(launch.environment);
    auto fallback_directory = environment_value(launch.environment, "HOME").value_or("/");

    pid_t pid = ::fork();
    if (pid < 0)
        return Error::from_errno("spawn " + launch.program);
    if (pid == 0)
        run_child(slave.get(), error_write.get(), launch, candidates, argv.data(), envp.data(), fallback_directory.c_str());

    // Only the child may hold the slave: the master then reports the end of
    // output once the child and everything it started have let go of it.
    slave.reset();
    // While the parent kept its own write end open, the read below would never see end of file
    // after a successful exec.
    error_write.reset();
    int child_errno = 0;
    ssize_t got;
    do {
        got = ::read(error_read.get(), &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    // The child exits right after reporting, so this wait is short and leaves no zombie.
    if (got == sizeof child_errno) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        return Error::from_errno("spawn " + launch.program, child_errno);
    }

    int flags = ::fcntl(master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
        // Saved first because kill and waitpid may overwrite errno.
        int error = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        return Error::from_errno("set non-blocking", error);
    }
    return SpawnedPty { std::move(master), pid };
}
