#include "bridge/outgoing_queue.h"

#include <algorithm>
#include <set>
#include <vector>

void OutgoingQueue::push(std::string message, std::string lane)
{
    m_bytes += message.size();
    m_messages.push_back({ std::move(message), std::move(lane) });
}

void OutgoingQueue::clear()
{
    m_messages.clear();
    m_bytes = 0;
}

std::string OutgoingQueue::take_frame(std::size_t max_frame_bytes, bool bulk_allowed)
{
    // Which messages leave: all from the front while bulk may; otherwise
    // each message whose lane is not held, held lanes growing as bulk is met.
    std::vector<std::size_t> taken;
    std::size_t packed_size = 0;
    std::set<std::string_view> held_lanes;
    for (std::size_t i = 0; i < m_messages.size(); ++i) {
        auto const& message = m_messages[i];
        bool may_leave = bulk_allowed || message.lane.empty()
            || (!held_lanes.contains(message.lane) && message.text.size() <= small_message_bytes);
        if (!may_leave) {
            held_lanes.insert(message.lane);
            continue;
        }
        std::size_t size_with = packed_size + message.text.size() + 1;
        if (!taken.empty() && size_with + 1 > max_frame_bytes)
            break;
        taken.push_back(i);
        packed_size = size_with;
    }
    if (taken.empty())
        return {};

    std::string payload;
    if (taken.size() == 1) {
        payload = std::move(m_messages[taken.front()].text);
    } else {
        payload.reserve(packed_size + 1);
        payload.push_back('[');
        for (std::size_t i = 0; i < taken.size(); ++i) {
            if (i > 0)
                payload.push_back(',');
            payload += m_messages[taken[i]].text;
        }
        payload.push_back(']');
    }
    // Counted from the payload: a moved-from text is empty.
    std::size_t taken_bytes = taken.size() == 1 ? payload.size() : packed_size - taken.size();
    m_bytes -= taken_bytes;
    // Erased from the back, so the indexes in front stay valid.
    for (auto at = taken.rbegin(); at != taken.rend(); ++at)
        m_messages.erase(m_messages.begin() + static_cast<std::ptrdiff_t>(*at));
    return payload;
}
