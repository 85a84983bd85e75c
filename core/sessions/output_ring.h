#pragma once

// The recent output of one session, kept so that a page that reconnects can
// be shown its terminals again: the last CAPACITY bytes of decoded text,
// addressed by the session's running byte offsets. The ring never starts in
// the middle of a UTF-8 character, and where it can it starts at a line.
//
// A circular buffer that grows up to its capacity: appending never moves
// what is already kept, so a flood costs one copy per byte. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class OutputRing {
public:
    static constexpr std::size_t DEFAULT_CAPACITY_BYTES = 2 * 1024 * 1024;
    // When the oldest kept byte falls inside a line, the ring drops up to
    // this many more bytes to start at the next line.
    static constexpr std::size_t LINE_START_SEARCH_BYTES = 1024;

    explicit OutputRing(std::size_t capacity_bytes = DEFAULT_CAPACITY_BYTES);

    // Adds `text` (whole UTF-8 characters) whose last byte is the session's
    // byte `end_offset`. Text that does not follow on from what is kept (a
    // gap) replaces it.
    void append(std::string_view text, std::uint64_t end_offset);

    std::uint64_t start_offset() const { return m_end_offset - m_size; }
    std::uint64_t end_offset() const { return m_end_offset; }
    std::size_t size() const { return m_size; }

    // Hands the kept text over in order, in pieces of at most
    // `max_piece_bytes` that end on character boundaries, each with the
    // offset of its last byte.
    void for_each_piece(std::size_t max_piece_bytes,
        std::function<void(std::string_view text, std::uint64_t end_offset)> const& visit) const;

private:
    unsigned char byte_at(std::size_t index) const;
    void drop_front(std::size_t count);

    std::size_t m_capacity;
    std::string m_buffer; // Grows to m_capacity, then wraps.
    std::size_t m_head = 0; // Index of the oldest kept byte.
    std::size_t m_size = 0;
    std::uint64_t m_end_offset = 0;
};
