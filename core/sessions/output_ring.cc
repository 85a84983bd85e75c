#include "sessions/output_ring.h"

#include <algorithm>

namespace {

bool is_continuation_byte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

}

OutputRing::OutputRing(std::size_t capacity_bytes)
    : m_capacity(std::max<std::size_t>(capacity_bytes, 4))
{
}

unsigned char OutputRing::byte_at(std::size_t index) const
{
    return static_cast<unsigned char>(m_buffer[(m_head + index) % m_buffer.size()]);
}

void OutputRing::drop_front(std::size_t count)
{
    count = std::min(count, m_size);
    // Never start inside a character; and a replay that starts at a line
    // shows no stray half line (or half escape sequence) at its top.
    while (count < m_size && is_continuation_byte(byte_at(count)))
        ++count;
    bool inside_a_line = count > 0 && count < m_size && byte_at(count - 1) != '\n';
    for (std::size_t look = count; inside_a_line && look < m_size && look - count < LINE_START_SEARCH_BYTES; ++look) {
        if (byte_at(look) == '\n') {
            count = look + 1;
            break;
        }
    }
    m_head = m_size == count ? 0 : (m_head + count) % m_buffer.size();
    m_size -= count;
}

void OutputRing::append(std::string_view text, std::uint64_t end_offset)
{
    if (end_offset - text.size() != m_end_offset) {
        m_head = 0;
        m_size = 0;
    }
    m_end_offset = end_offset;
    if (text.size() > m_capacity) {
        // Only the newest part can be kept; cut it at a character.
        auto cut = text.size() - m_capacity;
        while (cut < text.size() && is_continuation_byte(static_cast<unsigned char>(text[cut])))
            ++cut;
        text.remove_prefix(cut);
        m_head = 0;
        m_size = 0;
    }
    if (m_size + text.size() > m_capacity)
        drop_front(m_size + text.size() - m_capacity);
    // While the buffer has not reached its capacity and does not wrap, it
    // grows at its end.
    if (m_head + m_size == m_buffer.size() && m_buffer.size() + text.size() <= m_capacity) {
        m_buffer.append(text);
        m_size += text.size();
        return;
    }
    if (m_buffer.size() < m_capacity) {
        // Unwrap into a buffer of the full capacity, once.
        std::string grown;
        grown.reserve(m_capacity);
        for_each_piece(m_capacity, [&](std::string_view piece, std::uint64_t) { grown.append(piece); });
        grown.resize(m_capacity);
        m_buffer = std::move(grown);
        m_head = 0;
    }
    auto tail = (m_head + m_size) % m_buffer.size();
    auto first = std::min(text.size(), m_buffer.size() - tail);
    std::copy_n(text.data(), first, m_buffer.begin() + static_cast<long>(tail));
    std::copy_n(text.data() + first, text.size() - first, m_buffer.begin());
    m_size += text.size();
}

void OutputRing::for_each_piece(std::size_t max_piece_bytes,
    std::function<void(std::string_view, std::uint64_t)> const& visit) const
{
    max_piece_bytes = std::max<std::size_t>(max_piece_bytes, 4);
    std::string piece;
    std::size_t done = 0;
    while (done < m_size) {
        auto end = std::min(m_size, done + max_piece_bytes);
        // End on a character: back off while the next byte continues one.
        auto backed = end;
        while (backed < m_size && backed > done && is_continuation_byte(byte_at(backed)))
            --backed;
        if (backed > done)
            end = backed;
        // A piece may cross the end of the buffer, so it is copied out.
        auto start = (m_head + done) % m_buffer.size();
        auto length = end - done;
        auto first = std::min(length, m_buffer.size() - start);
        piece.assign(m_buffer, start, first);
        piece.append(m_buffer, 0, length - first);
        done = end;
        visit(piece, start_offset() + done);
    }
}
