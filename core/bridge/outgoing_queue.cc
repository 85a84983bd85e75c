#include "bridge/outgoing_queue.h"

#include <set>
#include <vector>

void OutgoingQueue::push(std::string message, std::string lane, Form form)
{
    m_bytes += message.size();
    m_messages.push_back({ std::move(message), std::move(lane), form });
}

void OutgoingQueue::clear()
{
    m_messages.clear();
    m_bytes = 0;
}

OutgoingQueue::Frame OutgoingQueue::take_frame(std::size_t max_frame_bytes, bool bulk_allowed)
{
    // Which messages leave: all from the front while bulk may; otherwise
    // each message whose lane is not held, held lanes growing as bulk is met.
    std::vector<std::size_t> taken;
    std::size_t taken_bytes = 0;
    std::set<std::string_view> held_lanes;
    for (std::size_t i = 0; i < m_messages.size(); ++i) {
        auto const& message = m_messages[i];
        bool may_leave = bulk_allowed || message.lane.empty()
            || (!held_lanes.contains(message.lane) && message.text.size() <= small_message_bytes);
        if (!may_leave) {
            held_lanes.insert(message.lane);
            continue;
        }
        if (message.form == Form::BinaryFrame) {
            if (taken.empty()) { // Alone.
                taken.push_back(i);
                taken_bytes += message.text.size();
            }
            break;
        }
        // As an array: the brackets and a comma between each two.
        std::size_t packed_with = taken_bytes + message.text.size() + taken.size() + 2;
        if (!taken.empty() && packed_with > max_frame_bytes)
            break;
        taken.push_back(i);
        taken_bytes += message.text.size();
    }
    if (taken.empty())
        return {};

    auto form = m_messages[taken.front()].form;
    std::string payload;
    if (taken.size() == 1) {
        payload = std::move(m_messages[taken.front()].text);
    } else {
        payload.reserve(taken_bytes + taken.size() + 1);
        payload.push_back('[');
        for (std::size_t i = 0; i < taken.size(); ++i) {
            if (i > 0)
                payload.push_back(',');
            payload += m_messages[taken[i]].text;
        }
        payload.push_back(']');
    }
    m_bytes -= taken_bytes;
    if (taken.back() + 1 == taken.size()) {
        // A run from the front, as whenever bulk may leave: one erase.
        m_messages.erase(m_messages.begin(), m_messages.begin() + static_cast<std::ptrdiff_t>(taken.size()));
        return { std::move(payload), form };
    }
    // Erased from the back, so the indexes in front stay valid.
    for (auto at = taken.rbegin(); at != taken.rend(); ++at)
        m_messages.erase(m_messages.begin() + static_cast<std::ptrdiff_t>(*at));
    return { std::move(payload), form };
}
