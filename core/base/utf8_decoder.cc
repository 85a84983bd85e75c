#include "base/utf8_decoder.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

enum class StepKind { Valid, Invalid, Truncated };
struct Step {
    StepKind kind;
    std::size_t length;
};

// Classifies the sequence starting at p[0]. Invalid gives the length of the
// maximal subpart to replace; Truncated means the input ended while the
// sequence was still valid so far.
Step step_at(unsigned char const* p, std::size_t available)
{
    unsigned char lead = p[0];
    if (lead < 0x80)
        return { StepKind::Valid, 1 };
    std::size_t continuation_count;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation_count = 1;
    } else if (lead == 0xE0) {
        continuation_count = 2;
        second_low = 0xA0; // Overlong forms below U+0800.
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        continuation_count = 2;
    } else if (lead == 0xED) {
        continuation_count = 2;
        second_high = 0x9F; // Surrogates.
    } else if (lead == 0xF0) {
        continuation_count = 3;
        second_low = 0x90; // Overlong forms below U+10000.
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        continuation_count = 3;
    } else if (lead == 0xF4) {
        continuation_count = 3;
        second_high = 0x8F; // Above U+10FFFF.
    } else {
        return { StepKind::Invalid, 1 };
    }
    for (std::size_t k = 1; k <= continuation_count; ++k) {
        if (k >= available)
            return { StepKind::Truncated, k };
        unsigned char low = k == 1 ? second_low : 0x80;
        unsigned char high = k == 1 ? second_high : 0xBF;
        if (p[k] < low || p[k] > high)
            return { StepKind::Invalid, k };
    }
    return { StepKind::Valid, continuation_count + 1 };
}

// Length of the leading part of `text` that is valid UTF-8, stopping at the
// first invalid or truncated sequence.
std::size_t valid_prefix_length(std::string_view text)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
    std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Terminal output is mostly ASCII: skip it eight bytes at a time.
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= size)
            break;
        Step step = step_at(bytes + i, size - i);
        if (step.kind != StepKind::Valid)
            break;
        i += step.length;
    }
    return i;
}

}

std::string_view Utf8Decoder::decode(std::string_view bytes)
{
    std::string_view input = bytes;
    if (!m_carry.empty()) {
        m_joined.assign(m_carry);
        m_joined.append(bytes);
        m_carry.clear();
        input = m_joined;
    }

    std::size_t valid = valid_prefix_length(input);
    if (valid == input.size())
        return input;
    auto const* data = reinterpret_cast<unsigned char const*>(input.data());
    Step first = step_at(data + valid, input.size() - valid);
    if (first.kind == StepKind::Truncated) {
        // Only the tail is unfinished: no copy needed.
        m_carry.assign(input.substr(valid));
        return input.substr(0, valid);
    }

    m_text.assign(input.substr(0, valid));
    std::size_t i = valid;
    while (i < input.size()) {
        std::size_t run = valid_prefix_length(input.substr(i));
        m_text.append(input.substr(i, run));
        i += run;
        if (i == input.size())
            break;
        Step step = step_at(data + i, input.size() - i);
        if (step.kind == StepKind::Truncated) {
            m_carry.assign(input.substr(i));
            break;
        }
        m_text.append(REPLACEMENT_CHARACTER);
        i += step.length;
    }
    return m_text;
}

std::string Utf8Decoder::finish()
{
    if (m_carry.empty())
        return {};
    m_carry.clear();
    return std::string(REPLACEMENT_CHARACTER);
}
