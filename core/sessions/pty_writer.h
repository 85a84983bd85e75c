#pragma once

// The terminal's input side. The master is non-blocking: what the terminal
// does not take at once waits here, in order, and is written when the
// terminal can take more. A program that does not read its input therefore
// never stalls the main loop; past MAX_QUEUED_BYTES further writes are
// refused as a whole with an error text, so every byte a write accepted is
// eventually written or the session ended.
//
// Ownership: borrows the master fd from its Session. Main thread only.

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

class PtyWriter {
public:
    static constexpr std::size_t MAX_QUEUED_BYTES = 4 * 1024 * 1024;

    explicit PtyWriter(int master_fd)
        : m_master_fd(master_fd)
    {
    }

    // Writes what fits and queues the rest. Answers whether bytes wait.
    Result<bool> write(std::string_view data);
    // Writes queued bytes. Answers whether bytes still wait; a failure is
    // kept and answered by the next write.
    Result<bool> flush();
    std::size_t queued_bytes() const { return m_queue.size() - m_queue_offset; }

private:
    // Writes from `data` until the terminal is full; answers the count.
    Result<std::size_t> write_some(std::string_view data);

    int m_master_fd;
    std::string m_queue;
    std::size_t m_queue_offset = 0;
    std::optional<Error> m_failure;
};
