#pragma once

// The output reader of one session: a thread that reads the terminal, decodes
// what it reads as UTF-8, turns it into a message with the encoder it is given
// (so the costly escaping runs here, beside the main thread) and hands the
// messages to the main loop, which delivers them.
//
// Ownership: the reader owns its own descriptor of the terminal (a
// duplicate of the master), the thread, and with the main loop shares one
// OutputQueue. Destroying the reader stops and joins the thread; messages it
// posted and the main loop has not delivered yet are then dropped.
//
// Back-pressure: the thread stops reading while its undelivered messages
// exceed QUEUE_LIMIT_BYTES, while it is paused (its connection's send queue
// is congested) or while its AckWindow holds (the page has not parsed enough
// of what it was sent). The kernel's terminal flow control then slows the
// program that writes. Nothing is dropped and order is kept.

#include "base/glib_ptr.h"
#include "base/result.h"
#include "sessions/ack_window.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using ThreadStarter = std::function<Result<std::jthread>(std::function<void()> body)>;

// Starts an ordinary thread; the error text names what could not start.
Result<std::jthread> start_thread(std::function<void()> body);

// Output read in one go (one read, or reads that came without a wait) as it reaches the main loop: the decoded text
// (for the session's own record of its output), its end offset, and the
// message the encoder made of it.
struct OutputChunk {
    std::string text;
    std::uint64_t end_offset = 0;
    std::string message;
};

class PtyReader {
public:
    static constexpr std::size_t READ_BYTES = 8192;
    // Reads that come without a wait between them are gathered up to this
    // much into one chunk.
    static constexpr std::size_t GATHER_BYTES = 64 * 1024;
    static constexpr std::size_t QUEUE_LIMIT_BYTES = 1024 * 1024;

    // Turns decoded text into the message to deliver; runs on the reader
    // thread. `end_offset` counts the UTF-8 bytes of output up to and
    // including `text`.
    using Encode = std::function<std::string(std::string_view text, std::uint64_t end_offset)>;

    // `deliver` runs on the main loop, once per chunk, in order.
    static Result<std::unique_ptr<PtyReader>> start(std::string session_id, UniqueFd read_fd, Encode encode,
        std::function<void(OutputChunk chunk)> deliver, bool paused, OutputPacing pacing, ThreadStarter const& start_thread);
    ~PtyReader();
    PtyReader(PtyReader const&) = delete;
    PtyReader& operator=(PtyReader const&) = delete;

    // Any thread.
    void set_paused(bool paused);
    // The client has parsed the output up to `offset`.
    void acknowledge(std::uint64_t offset);
    void set_pacing(OutputPacing pacing, std::optional<std::uint64_t> resent_from = {});
    AckWindow ack_window() const;

    struct OutputQueue;

private:
    PtyReader(std::string session_id, UniqueFd read_fd, Encode encode, std::shared_ptr<OutputQueue> queue);
    void run();
    void push(OutputChunk chunk);
    void push_text(std::string text);

    std::string m_session_id;
    Encode m_encode;
    UniqueFd m_read_fd;
    std::shared_ptr<OutputQueue> m_queue;
    std::jthread m_thread; // Last: joined before everything it uses goes.
};
