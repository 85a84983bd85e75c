#include "base/json_text.h"

#include <cstring>

namespace {

// The code unit of a \uXXXX escape at `position`, or -1 when there is none.
int escaped_code_unit(std::string_view text, std::size_t position)
{
    if (position + 6 > text.size() || text[position] != '\\' || text[position + 1] != 'u')
        return -1;
    int value = 0;
    for (std::size_t i = position + 2; i < position + 6; ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'       ? c - 'a' + 10
            : c >= 'A' && c <= 'F'       ? c - 'A' + 10
                                         : -1;
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}

std::optional<std::string> replace_lone_surrogate_escapes(std::string_view text)
{
    // Most frames carry no escape at all: look for a backslash first.
    if (std::memchr(text.data(), '\\', text.size()) == nullptr)
        return std::nullopt;
    std::optional<std::string> repaired;
    std::size_t copied_up_to = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        if (text[position] != '\\') {
            ++position;
            continue;
        }
        int unit = escaped_code_unit(text, position);
        if (unit < 0 || (!is_high_surrogate(unit) && !is_low_surrogate(unit))) {
            position += 2; // Any other escape, \\ included, is two characters long or checked by the parser.
            continue;
        }
        if (is_high_surrogate(unit) && is_low_surrogate(escaped_code_unit(text, position + 6))) {
            position += 12;
            continue;
        }
        if (!repaired)
            repaired.emplace();
        repaired->append(text.substr(copied_up_to, position - copied_up_to));
        repaired->append("\\ufffd");
        position += 6;
        copied_up_to = position;
    }
    if (repaired)
        repaired->append(text.substr(copied_up_to));
    return repaired;
}
