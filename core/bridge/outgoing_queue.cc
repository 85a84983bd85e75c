/*
 * Queues outgoing messages and cuts them into frames from the front. push and clear keep the byte
 * count equal to the sum of the waiting texts, and take_frame lowers it by the texts it removes,
 * without the brackets and commas it adds.
 */
#include "bridge/outgoing_queue.h"

void OutgoingQueue::push(std::string message, Form form)
{
    m_bytes += message.size();
    m_messages.push_back({ std::move(message), form });
}

void OutgoingQueue::clear()
{
    m_messages.clear();
    m_bytes = 0;
}

OutgoingQueue::Frame OutgoingQueue::take_frame(std::size_t max_frame_bytes)
{
    // How many messages from the front leave in this frame, and their bytes.
    std::size_t count = 0;
    std::size_t taken_bytes = 0;
    for (auto const& message : m_messages) {
        if (message.form == Form::BinaryFrame) {
            if (count == 0) { // Alone.
                count = 1;
                taken_bytes = message.text.size();
            }
            break;
        }
        // As an array: the brackets and a comma between each two.
        std::size_t packed_with = taken_bytes + message.text.size() + count + 2;
        // Only later messages are held to the limit, so an oversized first one can't block the
        // queue. Two texts of 100 bytes need 200 + 1 + 2 = 203.
        if (count > 0 && packed_with > max_frame_bytes)
            break;
        ++count;
        taken_bytes += message.text.size();
    }
    if (count == 0)
        return {};

    auto form = m_messages.front().form;
    std::string payload;
    if (count == 1) {
        payload = std::move(m_messages.front().text);
    } else {
        payload.reserve(taken_bytes + count + 1);
        payload.push_back('[');
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0)
                payload.push_back(',');
            payload += m_messages[i].text;
        }
        payload.push_back(']');
    }
    m_bytes -= taken_bytes;
    m_messages.erase(m_messages.begin(), m_messages.begin() + static_cast<std::ptrdiff_t>(count));
    return { std::move(payload), form };
}
