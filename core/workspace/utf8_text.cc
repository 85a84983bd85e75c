#include "utf8_text.h"

#include "glib_ptr.h"

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// GLib's validator stops at NUL as if it were invalid, and GLib's own repair
// (g_utf8_make_valid) therefore replaces NUL and replaces each byte of a cut
// sequence separately. These helpers keep GLib for validation and add those
// two rules: NUL is valid, and one U+FFFD stands for one maximal invalid
// subsequence, as in the Unicode standard's recommended practice and the
// page's own TextDecoder.

// Length of the valid UTF-8 run at the start of `bytes`, NUL included.
std::size_t valid_prefix_length(std::string_view bytes)
{
    std::size_t length = 0;
    while (length < bytes.size()) {
        char const* valid_end = nullptr;
        if (g_utf8_validate_len(bytes.data() + length, bytes.size() - length, &valid_end))
            return bytes.size();
        length = valid_end - bytes.data();
        if (bytes[length] != '\0')
            return length;
        ++length;
    }
    return length;
}

// Length of the maximal subpart at the start of `bytes`, which GLib found
// invalid: the lead byte and the continuation bytes that could still have
// completed a character (Unicode Table 3-7), at least one byte.
std::size_t maximal_subpart_length(std::string_view bytes)
{
    auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0xC2 || lead > 0xF4)
        return 1;
    std::size_t continuation_count = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    unsigned char second_low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char second_high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    std::size_t length = 1;
    while (length <= continuation_count && length < bytes.size()) {
        auto byte = static_cast<unsigned char>(bytes[length]);
        unsigned char low = length == 1 ? second_low : 0x80;
        unsigned char high = length == 1 ? second_high : 0xBF;
        if (byte < low || byte > high)
            break;
        ++length;
    }
    return length;
}

}

bool is_valid_utf8(std::string_view bytes)
{
    return valid_prefix_length(bytes) == bytes.size();
}

std::string to_valid_utf8(std::string_view bytes)
{
    std::size_t valid = valid_prefix_length(bytes);
    if (valid == bytes.size())
        return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + 16);
    while (!bytes.empty()) {
        text.append(bytes.substr(0, valid));
        bytes.remove_prefix(valid);
        if (bytes.empty())
            break;
        text.append(REPLACEMENT_CHARACTER);
        bytes.remove_prefix(maximal_subpart_length(bytes));
        valid = valid_prefix_length(bytes);
    }
    return text;
}

std::string to_unicode_lower(std::string_view text)
{
    GCharPtr lower(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
    return lower.get();
}
