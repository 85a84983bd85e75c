/*
 * Remembers frame sizes in sending order, so a count of handled frames frees the right bytes.
 */
#include "bridge/transit_window.h"

void TransitWindow::record_sent(std::size_t bytes)
{
    m_frames.push_back(bytes);
    m_bytes += bytes;
}

void TransitWindow::record_handled(std::uint64_t count)
{
    for (; count > 0 && !m_frames.empty(); --count) {
        m_bytes -= m_frames.front();
        m_frames.pop_front();
    }
}
