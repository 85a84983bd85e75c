#pragma once

// Turns terminal output, read in arbitrary chunks, into valid UTF-8 text.
// A read often ends inside a multi-byte character (about one read in 25
// under load), so an incomplete trailing sequence of up to 3 bytes is kept
// and completed by the next chunk instead of becoming replacement characters.
// Bytes that can never be valid become U+FFFD, one per maximal invalid
// subpart, as the Unicode standard recommends.

#include <string>
#include <string_view>

class Utf8Decoder {
public:
    // The text of `bytes` plus what was carried from the previous chunk. The
    // view points into `bytes` or into the decoder and stays valid until the
    // next call.
    std::string_view decode(std::string_view bytes);

    // Output has ended: an incomplete carried sequence becomes U+FFFD.
    std::string finish();

    std::size_t carried_bytes() const { return m_carry.size(); }

private:
    std::string m_carry;
    std::string m_joined;
    std::string m_text;
};
