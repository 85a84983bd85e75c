/*
 * Packs a chunk of terminal output into one binary frame and takes such a frame apart again. The
 * encoder writes its arguments as they are and relies on the caller for the id's length; the
 * decoder checks kind, lengths and text before it returns anything.
 */
#include "commands/terminal_output_frame.h"
#include "base/utf8_text.h"

namespace {
constexpr std::size_t OFFSET_BYTES = 8;
}

std::string encode_terminal_output_frame(std::string_view session_id, std::string_view text, std::uint64_t end_offset)
{
    std::string frame;
    frame.reserve(2 + session_id.size() + OFFSET_BYTES + text.size());
    frame.push_back(static_cast<char>(TERMINAL_OUTPUT_FRAME_KIND));
    // One byte holds the length, hence the limit of 255: a size of 256 would be written as 0.
    frame.push_back(static_cast<char>(static_cast<unsigned char>(session_id.size())));
    frame.append(session_id);
    // Highest byte first: an offset of 258 becomes six zero bytes, then 1 and 2.
    for (int shift = 56; shift >= 0; shift -= 8)
        frame.push_back(static_cast<char>((end_offset >> shift) & 0xff));
    frame.append(text);
    return frame;
}

Result<TerminalOutputFrame> decode_terminal_output_frame(std::string_view frame)
{
    if (frame.size() < 2 || static_cast<unsigned char>(frame[0]) != TERMINAL_OUTPUT_FRAME_KIND)
        return Error { "not a terminal output frame" };
    std::size_t id_length = static_cast<unsigned char>(frame[1]);
    if (id_length == 0)
        return Error { "a terminal output frame without a session id" };
    // With an id of 3 bytes a frame has at least 2 + 3 + 8 = 13. Past this check, the reads below
    // stay inside the frame.
    if (frame.size() < 2 + id_length + OFFSET_BYTES)
        return Error { "a terminal output frame cut short" };
    TerminalOutputFrame decoded;
    decoded.session_id = std::string(frame.substr(2, id_length));
    for (std::size_t i = 0; i < OFFSET_BYTES; ++i)
        decoded.end_offset = (decoded.end_offset << 8) | static_cast<unsigned char>(frame[2 + id_length + i]);
    auto text = frame.substr(2 + id_length + OFFSET_BYTES);
    if (!is_valid_utf8(text))
        return Error { "a terminal output frame whose text is not UTF-8" };
    decoded.text = std::string(text);
    return decoded;
}
