/*
 * Joins any carried tail with the new chunk, then returns a view of that input when it is valid up
 * to an unfinished tail, and a repaired copy otherwise. The tail waits in m_carry until the next
 * decode joins it or finish replaces it.
 */
#include "base/utf8_decoder.h"
#include "base/utf8_text.h"

namespace {
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
}

std::string_view Utf8Decoder::decode(std::string_view bytes)
{
    std::string_view input = bytes;
    if (!m_carry.empty()) {
        // The joined bytes need a buffer of their own: the returned view may point into it while
        // m_carry is refilled with a new tail.
        m_joined.assign(m_carry);
        m_joined.append(bytes);
        m_carry.clear();
        input = m_joined;
    }

    std::size_t valid = valid_utf8_prefix_length(input);
    if (valid == input.size())
        return input;
    if (utf8_sequence_at(input, valid).kind == Utf8Sequence::Kind::Truncated) {
        // Only the tail is unfinished: no copy needed.
        m_carry.assign(input.substr(valid));
        return input.substr(0, valid);
    }

    m_text.assign(input.substr(0, valid));
    std::size_t i = valid;
    while (i < input.size()) {
        std::size_t run = valid_utf8_prefix_length(input.substr(i));
        m_text.append(input.substr(i, run));
        i += run;
        if (i == input.size())
            break;
        auto step = utf8_sequence_at(input, i);
        if (step.kind == Utf8Sequence::Kind::Truncated) {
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
    // The carry is one truncated sequence, so even three bytes give a single replacement
    // character.
    m_carry.clear();
    return std::string(REPLACEMENT_CHARACTER);
}
