// Any bytes either decode as a terminal output frame that encodes back to
// exactly those bytes, or are refused; and what the core encodes from any
// id, offset and text decodes to the same parts.

#include "base/utf8_text.h"
#include "commands/terminal_output_frame.h"
#include "fuzz_check.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    if (auto decoded = decode_terminal_output_frame(bytes)) {
        FUZZ_CHECK(!decoded->session_id.empty() && decoded->session_id.size() <= 255);
        FUZZ_CHECK(is_valid_utf8(decoded->text));
        FUZZ_CHECK(encode_terminal_output_frame(decoded->session_id, decoded->text, decoded->end_offset) == bytes);
    }

    if (size < 9)
        return 0;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < 8; ++i)
        offset = (offset << 8) | data[i];
    auto rest = bytes.substr(8);
    auto id = rest.substr(0, std::min<std::size_t>(1 + data[0] % 40, rest.size()));
    auto text = to_valid_utf8(rest.substr(id.size()));
    auto round_trip = decode_terminal_output_frame(encode_terminal_output_frame(id, text, offset));
    FUZZ_CHECK(round_trip && round_trip->session_id == id && round_trip->end_offset == offset && round_trip->text == text);
    return 0;
}
