#pragma once

// Writes diagnostic lines to a descriptor (standard output for the
// program's log) without ever making the caller wait: callers append to a
// bounded in-memory queue and one writer thread does the blocking writes.
// When the descriptor is not read (a launcher that reads only the first line
// of a pipe), the queue fills and further lines are dropped and counted; once
// the writer gets rid of what was queued, one line says how many went.
//
// Ownership: the writer owns its thread and its queue; it borrows the
// descriptor. The mutex guards only the queue and the drop count. A writer
// stuck in write(2) on an unread pipe at destruction is detached rather than
// joined, so destruction never waits on the reader of the pipe either.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <string_view>

class LogWriter {
public:
    static constexpr std::size_t DEFAULT_QUEUE_LIMIT_BYTES = 1024 * 1024;

    explicit LogWriter(int fd, std::size_t queue_limit_bytes = DEFAULT_QUEUE_LIMIT_BYTES);
    ~LogWriter();
    LogWriter(LogWriter const&) = delete;
    LogWriter& operator=(LogWriter const&) = delete;

    // Queues `line` and a line feed as one whole line, or drops it when the
    // queue is full. Any thread; never blocks on the descriptor.
    void write_line(std::string_view line);

    // Waits until everything queued so far has been written, at most
    // `timeout`; answers whether it was.
    bool flush(std::chrono::milliseconds timeout);

    struct State;

private:
    std::shared_ptr<State> m_state;
};
