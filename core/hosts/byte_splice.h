#pragma once

// Copies bytes both ways between two sockets without looking at them: the
// page's socket on one side, ssh's standard input and output on the other.
// Everything runs on the main loop with non-blocking sockets. Each direction
// has one bounded buffer: while it is full, the side it comes from is not
// read, so a flood that the other side does not take grows no memory here
// and the sender's kernel buffers push back on it.
//
// When one side ends (end of stream, an error), what is buffered toward the
// other is still delivered for a short while, then both are closed and
// `on_ended` runs, once. Ownership: the splice owns all its sockets and
// watches; its owner must not destroy it from inside `on_ended`.

#include "base/glib_ptr.h"

#include <chrono>
#include <functional>
#include <string>

class ByteSplice {
public:
    // One side: the socket read from and written to, or two of them (a
    // child's standard output read from, its standard input written to).
    struct Side {
        UniqueFd socket;
        UniqueFd write_socket; // Invalid: `socket` is written to too.
    };
    struct Start {
        Side first;
        Side second;
        std::string first_to_second; // Sent before anything read.
        std::string second_to_first;
        std::size_t buffer_bytes = default_buffer_bytes;
    };

    static constexpr std::size_t default_buffer_bytes = 256 * 1024;
    // How long a side that ended waits for what is buffered toward it to leave.
    static constexpr std::chrono::seconds drain_deadline { 5 };

    ByteSplice(Start start, std::function<void()> on_ended);
    ~ByteSplice();
    ByteSplice(ByteSplice const&) = delete;
    ByteSplice& operator=(ByteSplice const&) = delete;

    bool has_ended() const { return m_ended; }
    // Closes both sides now; on_ended runs (once) unless it has already.
    void close() { end(); }
    // The most bytes one direction has held at once, beyond what it started with.
    std::size_t largest_buffered_bytes() const { return m_largest_buffered; }

private:
    struct Flow {
        ByteSplice* splice = nullptr;
        int from = -1;
        int to = -1;
        std::string buffer;
        std::size_t offset = 0;
        bool source_ended = false;
        SourceId read_watch;
        SourceId write_watch;

        std::size_t pending() const { return buffer.size() - offset; }
    };

    static gboolean on_readable(gint fd, GIOCondition condition, gpointer flow);
    static gboolean on_writable(gint fd, GIOCondition condition, gpointer flow);
    static gboolean on_drain_deadline(gpointer self);
    void read_into(Flow& flow);
    void write_from(Flow& flow);
    void update(Flow& flow);
    void end();

    Side m_first;
    Side m_second;
    Flow m_toward_second;
    Flow m_toward_first;
    std::size_t m_buffer_bytes;
    std::size_t m_largest_buffered = 0;
    bool m_ended = false;
    SourceId m_drain_deadline;
    std::function<void()> m_on_ended;
};
