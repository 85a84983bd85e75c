#pragma once

// The handle of one child process, main thread only. Signals go through a
// pidfd, so they can never reach an unrelated process that inherited a
// recycled pid. An exit watch on the pidfd reaps the child as soon as it
// exits, so a shell the user ended with "exit" leaves no zombie behind.

#include "base/glib_ptr.h"
#include "base/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class ChildProcess {
public:
    // Takes charge of `pid`, a child of this process.
    static Result<std::unique_ptr<ChildProcess>> adopt(pid_t pid);
    ~ChildProcess();
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;

    pid_t pid() const { return m_pid; }
    // True once the process has ended, reaped or not.
    bool has_exited() const;
    bool is_reaped() const { return m_wait_status.has_value(); }
    // The status from waitpid once reaped (0 when another waiter took it).
    std::optional<int> wait_status() const { return m_wait_status; }
    // Failures are ignored: the process may already be gone.
    void send_signal(int signal_number) const;
    // Called once, after the process has been reaped. The callback may
    // destroy this object.
    void on_reaped(std::function<void()> callback) { m_on_reaped = std::move(callback); }

private:
    ChildProcess(pid_t pid, UniqueFd pidfd);
    static gboolean on_exit(gint fd, GIOCondition condition, gpointer self);

    pid_t m_pid;
    UniqueFd m_pidfd;
    std::optional<int> m_wait_status;
    std::function<void()> m_on_reaped;
    SourceId m_exit_watch;
};
