/*
 * Passes input to a non-blocking terminal and keeps what it refuses. The waiting bytes are m_queue
 * from m_queue_offset on; those before the offset are already written. write() adds at the end and
 * flush() advances the offset, so order is kept.
 */
#include "sessions/pty_writer.h"

#include <cerrno>
#include <unistd.h>

Result<std::size_t> PtyWriter::write_some(std::string_view data)
{
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(m_master_fd, data.data() + written, data.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        return Error::from_errno("write");
    }
    return written;
}

Result<bool> PtyWriter::write(std::string_view data)
{
    if (m_failure)
        return *m_failure;
    if (data.empty())
        return queued_bytes() > 0;
    // Checked before the first byte is written, so a refused write has had no partial effect.
    if (queued_bytes() + data.size() > MAX_QUEUED_BYTES)
        return Error { "write: input queue full: the program in the terminal is not reading its input" };
    std::size_t written = 0;
    // With bytes already waiting, a direct write would let the new ones overtake them.
    if (queued_bytes() == 0) {
        auto result = write_some(data);
        if (!result)
            return result.release_error();
        written = *result;
    }
    if (m_queue_offset > 0 && m_queue_offset == m_queue.size()) {
        m_queue.clear();
        m_queue_offset = 0;
    }
    m_queue.append(data.substr(written));
    return queued_bytes() > 0;
}

Result<bool> PtyWriter::flush()
{
    if (m_failure)
        return *m_failure;
    auto result = write_some(std::string_view(m_queue).substr(m_queue_offset));
    if (!result) {
        // The queued bytes can no longer reach the program (the terminal is
        // gone); the next write reports why.
        m_failure = result.release_error();
        m_queue.clear();
        m_queue_offset = 0;
        return *m_failure;
    }
    m_queue_offset += *result;
    if (m_queue_offset == m_queue.size()) {
        m_queue.clear();
        m_queue_offset = 0;
        return false;
    }
    // Keep the queue from growing without bound at its front.
    if (m_queue_offset > 64 * 1024 && m_queue_offset > m_queue.size() / 2) {
        // With 70,000 of 100,000 bytes written, the remaining 30,000 move to the front. The half
        // rule keeps each move smaller than what it frees.
        m_queue.erase(0, m_queue_offset);
        m_queue_offset = 0;
    }
    return true;
}
