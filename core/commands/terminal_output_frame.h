#pragma once

// Terminal output in a binary WebSocket frame of its own, for a page that
// asks for it (output_frames=1 on /bridge): the session's output as read,
// without the JSON escaping a "terminal:data" event costs the core and the
// page's parsing costs the page. Replies and every other event stay JSON.
//
//   byte 0        FRAME_KIND (a JSON message starts with '{' or '[')
//   byte 1        n, the length of the session id (1 to 255)
//   n bytes       the session id
//   8 bytes       the end offset, unsigned, most significant byte first
//   the rest      the output: valid UTF-8 text, possibly empty
//
// The end offset is the same as a "terminal:data" event's `offset`: the
// session's UTF-8 bytes of output up to and including this text.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr unsigned char TERMINAL_OUTPUT_FRAME_KIND = 0x01;

struct TerminalOutputFrame {
    std::string session_id;
    std::uint64_t end_offset = 0;
    std::string text;
};

// `session_id` must be 1 to 255 bytes (a session id is 36).
std::string encode_terminal_output_frame(std::string_view session_id, std::string_view text, std::uint64_t end_offset);

// The frame's parts, or what is wrong with it.
Result<TerminalOutputFrame> decode_terminal_output_frame(std::string_view frame);
