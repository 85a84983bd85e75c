#pragma once

// How much of what a connection has sent is still on its way to the page:
// in the kernel's socket buffers, the browser's network process, or the
// page's queue of messages not yet handled. A page that counts the frames it
// has handled (ack_frames=1 on /bridge) reports them, and while more than
// LIMIT_BYTES are on their way the connection holds bulk output back. So an
// echo or a reply never waits behind more than about LIMIT_BYTES of other
// terminals' floods, however many flood at once; what is held waits in the
// connection's queue, where lanes let small messages overtake.
//
// A plain value, owned by its connection on the main thread.

#include <cstddef>
#include <cstdint>
#include <deque>

class TransitWindow {
public:
    static constexpr std::size_t LIMIT_BYTES = 96 * 1024;

    // A frame of `bytes` payload left.
    void record_sent(std::size_t bytes);
    // The page has handled `count` more frames, oldest first; counts beyond
    // what was sent change nothing more.
    void record_handled(std::uint64_t count);

    bool is_open() const { return m_bytes < LIMIT_BYTES; }
    // What may still leave before the window is full; 0 when it is.
    std::size_t room() const { return is_open() ? LIMIT_BYTES - m_bytes : 0; }
    std::size_t bytes_in_transit() const { return m_bytes; }

private:
    std::deque<std::size_t> m_frames; // Sizes of the frames on their way, oldest first.
    std::size_t m_bytes = 0;
};
