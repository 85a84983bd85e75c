/*
 * Two running offsets, sent and acknowledged, decide by their difference whether the session holds
 * and how much it may still send. Every change keeps the acknowledged offset at or below the sent
 * one, since the unsigned difference would otherwise wrap. Between the two marks the holding flag
 * depends on which was reached last.
 */
#include "sessions/ack_window.h"

#include <algorithm>

std::uint64_t AckWindow::record_sent(std::uint64_t bytes)
{
    m_sent += bytes;
    if (m_pacing == OutputPacing::SocketQueue)
        m_acknowledged = m_sent; // Nobody will acknowledge: count it as taken.
    else if (unacknowledged_bytes() >= HIGH_BYTES)
        m_holding = true;
    return m_sent;
}

bool AckWindow::record_acknowledged(std::uint64_t offset)
{
    if (m_pacing == OutputPacing::SocketQueue || offset <= m_acknowledged)
        return false;
    m_acknowledged = offset < m_sent ? offset : m_sent;
    if (!m_holding || unacknowledged_bytes() > LOW_BYTES)
        return false;
    m_holding = false;
    return true;
}

bool AckWindow::set_pacing(OutputPacing pacing, std::optional<std::uint64_t> resent_from)
{
    bool was_holding = m_holding;
    m_pacing = pacing;
    m_acknowledged = m_sent;
    if (pacing == OutputPacing::Acknowledged && resent_from && *resent_from < m_sent)
        m_acknowledged = *resent_from;
    // Only the high mark counts for a new client: a replay of 300 KiB does not hold, though it is
    // above LOW_BYTES.
    m_holding = pacing == OutputPacing::Acknowledged && unacknowledged_bytes() >= HIGH_BYTES;
    return was_holding && !m_holding;
}

std::uint64_t AckWindow::room() const
{
    if (m_pacing == OutputPacing::SocketQueue)
        return UNLIMITED;
    if (m_holding || unacknowledged_bytes() >= HIGH_BYTES)
        return 0;
    return HIGH_BYTES - unacknowledged_bytes();
}

std::uint64_t AckWindow::room_within(std::uint64_t page_room) const
{
    if (m_pacing == OutputPacing::SocketQueue)
        return UNLIMITED;
    auto own = unacknowledged_bytes();
    auto small_room = own < SMALL_BYTES ? SMALL_BYTES - own : 0;
    // With 10 KiB of its own out and a full page, this gives min(502, max(0, 6)) = 6 KiB.
    return std::min(room(), std::max(page_room, small_room));
}
