/*
 * Couples a child's pid with a pidfd and a GLib watch on it. The pidfd turns readable when the
 * process ends; the main loop then runs on_exit, which reaps with waitpid, stores the status and
 * calls the on_reaped callback. Until that turn a dead child counts as exited but not as reaped.
 */
#include "sessions/child_process.h"

#include <cerrno>
#include <csignal>
#include <glib-unix.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

Result<std::unique_ptr<ChildProcess>> ChildProcess::adopt(pid_t pid)
{
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd.is_valid())
        return Error::from_errno("pidfd_open"); // The kernel makes pidfds close-on-exec.
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(pidfd)));
}

ChildProcess::ChildProcess(pid_t pid, UniqueFd pidfd)
    : m_pid(pid)
    , m_pidfd(std::move(pidfd))
{
    m_exit_watch = SourceId(g_unix_fd_add(m_pidfd.get(), G_IO_IN, on_exit, this));
}

ChildProcess::~ChildProcess() = default;

bool ChildProcess::has_exited() const
{
    if (m_wait_status)
        return true;
    // The zero timeout makes this a question only: it neither waits nor reaps.
    pollfd poll_fd { m_pidfd.get(), POLLIN, 0 };
    return ::poll(&poll_fd, 1, 0) > 0;
}

void ChildProcess::send_signal(int signal_number) const
{
    if (m_wait_status)
        return;
    ::syscall(SYS_pidfd_send_signal, m_pidfd.get(), signal_number, nullptr, 0);
}

gboolean ChildProcess::on_exit(gint, GIOCondition, gpointer self)
{
    auto* child = static_cast<ChildProcess*>(self);
    int status = 0;
    pid_t reaped = ::waitpid(child->m_pid, &status, WNOHANG);
    if (reaped == 0 || (reaped < 0 && errno == EINTR))
        return G_SOURCE_CONTINUE;
    // ECHILD: someone else reaped it; either way it is gone.
    child->m_wait_status = reaped > 0 ? status : 0;
    child->m_exit_watch.forget();
    // Moved to a local first, so the callable outlives `child` when it destroys it.
    if (auto callback = std::move(child->m_on_reaped))
        callback(); // Last: it may destroy `child`.
    return G_SOURCE_REMOVE;
}
