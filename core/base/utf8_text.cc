#include "base/utf8_text.h"

#include "base/glib_ptr.h"

#include <cstdint>

namespace {

struct Sequence {
    bool is_valid;
    // For a valid sequence its length; for an invalid one the length of its
    // maximal subpart, at least 1, which is what one U+FFFD replaces.
    std::size_t length;
};

// Well-formed sequences as tabled in the Unicode standard (3.9, table 3-7):
// no overlong forms, no surrogates, nothing above U+10FFFF.
Sequence sequence_at(std::string_view bytes, std::size_t position)
{
    auto lead = static_cast<std::uint8_t>(bytes[position]);
    if (lead < 0x80)
        return { true, 1 };
    std::size_t length = 0;
    std::uint8_t second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_low = 0xA0;
        else if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90;
        else if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        return { false, 1 };
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (position + i >= bytes.size())
            return { false, i };
        auto byte = static_cast<std::uint8_t>(bytes[position + i]);
        auto low = i == 1 ? second_low : std::uint8_t(0x80);
        auto high = i == 1 ? second_high : std::uint8_t(0xBF);
        if (byte < low || byte > high)
            return { false, i };
    }
    return { true, length };
}

template<typename OnInvalid>
std::string rewrite_invalid(std::string_view bytes, OnInvalid on_invalid)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t position = 0;
    while (position < bytes.size()) {
        auto sequence = sequence_at(bytes, position);
        if (sequence.is_valid)
            out.append(bytes.substr(position, sequence.length));
        else
            on_invalid(out, bytes.substr(position, sequence.length));
        position += sequence.length;
    }
    return out;
}

}

bool is_valid_utf8(std::string_view bytes)
{
    std::size_t position = 0;
    while (position < bytes.size()) {
        // ASCII dominates what we check; skip it without the table.
        if (static_cast<std::uint8_t>(bytes[position]) < 0x80) {
            ++position;
            continue;
        }
        auto sequence = sequence_at(bytes, position);
        if (!sequence.is_valid)
            return false;
        position += sequence.length;
    }
    return true;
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
            auto byte = static_cast<std::uint8_t>(c);
            out += "\\x";
            out += HEX_DIGITS[byte >> 4];
            out += HEX_DIGITS[byte & 0xF];
        }
    });
}

std::string to_unicode_lower(std::string_view text)
{
    GCharPtr lower(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
    return lower.get();
}
