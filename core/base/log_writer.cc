#include "base/log_writer.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <climits>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

// Shared by the callers and the writer thread, which keeps it alive while it
// runs (it may outlive the LogWriter when stuck in a write).
struct LogWriter::State {
    int fd;
    std::size_t queue_limit_bytes;
    // A pipe or a regular file (or /dev/null): a line of up to PIPE_BUF
    // bytes is written straight away when poll says there is room, which
    // then cannot block. Anything else (a terminal) always goes through the
    // thread.
    bool may_write_directly = false;

    std::mutex mutex;
    std::condition_variable changed;
    std::string queued;
    std::size_t dropped_lines = 0;
    bool writing = false;
    bool stopping = false;
    bool thread_failed = false;

    // Blocking write of all of `bytes`; false once the descriptor is gone.
    bool write_all(std::string_view bytes) const
    {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                // A descriptor someone made non-blocking: wait for room.
                pollfd wait { fd, POLLOUT, 0 };
                ::poll(&wait, 1, -1);
                continue;
            }
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void run()
    {
        // A reader that went away must not end the program through SIGPIPE:
        // the write then fails with EPIPE instead.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || !queued.empty() || dropped_lines > 0; });
            if (queued.empty() && dropped_lines == 0)
                return; // Stopping with nothing left.
            std::string batch;
            batch.swap(queued);
            std::size_t dropped = dropped_lines;
            dropped_lines = 0;
            writing = true;
            lock.unlock();
            if (dropped > 0)
                batch += "log: " + std::to_string(dropped) + " lines dropped while standard output was not read\n";
            bool written = write_all(batch);
            lock.lock();
            writing = false;
            changed.notify_all();
            if (!written) {
                // The descriptor is gone: diagnostics are best effort, stop trying.
                thread_failed = true;
                queued.clear();
                dropped_lines = 0;
                return;
            }
        }
    }
};

LogWriter::LogWriter(int fd, std::size_t queue_limit_bytes)
    : m_state(std::make_shared<State>())
{
    m_state->fd = fd;
    m_state->queue_limit_bytes = queue_limit_bytes;
    struct stat status {};
    if (::fstat(fd, &status) == 0)
        m_state->may_write_directly = S_ISFIFO(status.st_mode) || S_ISREG(status.st_mode)
            || (S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3));
    try {
        std::thread([state = m_state] { state->run(); }).detach();
    } catch (std::system_error const&) {
        // Without a thread no line can be written without risking a block:
        // every line is dropped, which a log may do.
        m_state->thread_failed = true;
    }
}

LogWriter::~LogWriter()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->changed.notify_all();
}

void LogWriter::write_line(std::string_view line)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->thread_failed)
            return;
        // The common case costs no thread hop: nothing waits and there is room.
        if (m_state->may_write_directly && m_state->queued.empty() && !m_state->writing && line.size() < PIPE_BUF) {
            pollfd room { m_state->fd, POLLOUT, 0 };
            // POLLERR: a pipe without reader, whose write would raise SIGPIPE
            // here; the thread, which blocks that signal, finds out instead.
            if (::poll(&room, 1, 0) == 1 && (room.revents & POLLOUT) && !(room.revents & (POLLERR | POLLHUP))) {
                char whole[PIPE_BUF];
                std::memcpy(whole, line.data(), line.size());
                whole[line.size()] = '\n';
                ssize_t n;
                while ((n = ::write(m_state->fd, whole, line.size() + 1)) < 0 && errno == EINTR) { }
                if (n == static_cast<ssize_t>(line.size() + 1))
                    return;
                if (n < 0 && errno != EAGAIN)
                    return; // The descriptor is gone; the thread would fail the same way.
                if (n > 0)
                    line.remove_prefix(std::min(line.size(), static_cast<std::size_t>(n))); // The rest goes through the thread.
            }
        }
        if (m_state->queued.size() + line.size() + 1 > m_state->queue_limit_bytes) {
            ++m_state->dropped_lines;
            return;
        }
        m_state->queued.append(line);
        m_state->queued.push_back('\n');
    }
    m_state->changed.notify_all();
}

bool LogWriter::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] {
        return m_state->thread_failed || (m_state->queued.empty() && m_state->dropped_lines == 0 && !m_state->writing);
    });
}
