// Terminal output decoded in one chunk, byte by byte, and split at one
// point must give the same text, which must equal the one-shot conversion
// and be valid UTF-8.

#include "base/utf8_decoder.h"
#include "base/utf8_text.h"
#include "fuzz_check.h"

#include <string>

namespace {

std::string decode_in_pieces(std::string_view bytes, std::size_t split)
{
    Utf8Decoder decoder;
    std::string text(decoder.decode(bytes.substr(0, split)));
    text += decoder.decode(bytes.substr(split));
    FUZZ_CHECK(decoder.carried_bytes() <= 3);
    return text + decoder.finish();
}

}

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    Utf8Decoder whole_decoder;
    std::string whole(whole_decoder.decode(bytes));
    whole += whole_decoder.finish();
    FUZZ_CHECK(is_valid_utf8(whole));
    FUZZ_CHECK(whole == to_valid_utf8(bytes));
    FUZZ_CHECK(is_valid_utf8(bytes) == (whole == bytes));

    Utf8Decoder byte_decoder;
    std::string byte_by_byte;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        byte_by_byte += byte_decoder.decode(bytes.substr(i, 1));
    byte_by_byte += byte_decoder.finish();
    FUZZ_CHECK(byte_by_byte == whole);

    for (std::size_t split = 0; split <= bytes.size() && split < 8; ++split)
        FUZZ_CHECK(decode_in_pieces(bytes, split) == whole);
    if (bytes.size() > 8)
        FUZZ_CHECK(decode_in_pieces(bytes, bytes.size() - 3) == whole);
    (void)escape_invalid_utf8(bytes);
    return 0;
}
