#include "base/log_writer.h"

#include <cerrno>
#include <mutex>
#include <csignal>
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
