/*
 * Classifies UTF-8 sequences one at a time and builds validation and repair on that. The validity
 * check looks for the first bad sequence and skips ASCII in blocks, while the two repair functions
 * walk the whole text and differ only in what they write for a bad sequence. Lower-casing is
 * separate and left to GLib.
 */
#include "base/utf8_text.h"

#include "base/glib_ptr.h"

#include <cstdint>
#include <cstring>

// Well-formed sequences as tabled in the Unicode standard (3.9, table 3-7):
// no overlong forms, no surrogates, nothing above U+10FFFF.
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t position)
{
    using Kind = Utf8Sequence::Kind;
    // char may be signed, so without the cast bytes from 0x80 up could compare as negative and
    // pass for ASCII.
    auto lead = static_cast<std::uint8_t>(bytes[position]);
    if (lead < 0x80)
        return { Kind::Valid, 1 };
    std::size_t length = 0;
    // Only the second byte's range depends on the lead; later bytes are held to 80..BF.
    std::uint8_t second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_low = 0xA0; // Overlong forms below U+0800.
        else if (lead == 0xED)
            second_high = 0x9F; // Surrogates.
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90; // Overlong forms below U+10000.
        else if (lead == 0xF4)
            second_high = 0x8F; // Above U+10FFFF.
    } else {
        // 80..C1 and F5..FF cannot start a sequence. One byte is consumed, so C0 AF yields two
        // invalid results.
        return { Kind::Invalid, 1 };
    }
    // On failure i counts the bytes accepted so far, and the offending byte is left to be read as
    // a new lead. E2 82 41 gives Invalid with length 2, then 41 is a valid "A"; ED A0 80 fails at
    // i = 1 and gives length 1.
    for (std::size_t i = 1; i < length; ++i) {
        if (position + i >= bytes.size())
            return { Kind::Truncated, i };
        auto byte = static_cast<std::uint8_t>(bytes[position + i]);
        auto low = i == 1 ? second_low : std::uint8_t(0x80);
        auto high = i == 1 ? second_high : std::uint8_t(0xBF);
        if (byte < low || byte > high)
            return { Kind::Invalid, i };
    }
    return { Kind::Valid, length };
}

std::size_t valid_utf8_prefix_length(std::string_view bytes)
{
    std::size_t size = bytes.size();
    std::size_t position = 0;
    while (position < size) {
        // Terminal output and file names are mostly ASCII: skip it eight
        // bytes at a time.
        while (position + 8 <= size) {
            std::uint64_t word;
            // memcpy allows a read at an unaligned position. Byte order does not matter, since the
            // mask tests the top bit of each of the eight bytes.
            std::memcpy(&word, bytes.data() + position, 8);
            if (word & 0x8080808080808080ull)
                break;
            position += 8;
        }
        // The skip can end exactly at size, where utf8_sequence_at must not be called.
        if (position >= size)
            break;
        auto sequence = utf8_sequence_at(bytes, position);
        if (sequence.kind != Utf8Sequence::Kind::Valid)
            break;
        position += sequence.length;
    }
    return position;
}

namespace {

// A truncated sequence at the very end counts as invalid here: these texts
// are complete, nothing follows.
template<typename OnInvalid>
std::string rewrite_invalid(std::string_view bytes, OnInvalid on_invalid)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t position = 0;
    while (position < bytes.size()) {
        auto sequence = utf8_sequence_at(bytes, position);
        if (sequence.kind == Utf8Sequence::Kind::Valid)
            out.append(bytes.substr(position, sequence.length));
        else
            on_invalid(out, bytes.substr(position, sequence.length));
        // The length is at least 1 for each kind, so the loop always advances.
        position += sequence.length;
    }
    return out;
}

}

bool is_valid_utf8(std::string_view bytes)
{
    return valid_utf8_prefix_length(bytes) == bytes.size();
}

std::string to_valid_utf8(std::string_view bytes)
{
    return rewrite_invalid(bytes, [](std::string& out, std::string_view) { out += "\xEF\xBF\xBD"; });
}

std::string escape_invalid_utf8(std::string_view bytes)
{
    return rewrite_invalid(bytes, [](std::string& out, std::string_view invalid) {
        static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
        for (char c : invalid) {
            // Shifting a negative char would give a negative index into HEX_DIGITS.
            auto byte = static_cast<std::uint8_t>(c);
            out += "\\x";
            out += HEX_DIGITS[byte >> 4];
            out += HEX_DIGITS[byte & 0xF];
        }
    });
}

std::string to_unicode_lower(std::string_view text)
{
    // The length is passed because a string_view need not end in NUL. GCharPtr holds the new
    // string until it is copied into the result.
    GCharPtr lower(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
    return lower.get();
}
