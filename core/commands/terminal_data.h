#pragma once

// The wire form of a session's output: one complete "terminal:data" event.

#include <cstdint>
#include <string>
#include <string_view>

// {"event":"terminal:data","payload":{"id":<session_id>,"data":<text>,"offset":<end_offset>}},
// where `end_offset` counts the session's UTF-8 bytes of output up to and
// including `text` (what the page acknowledges, and what a replay resumes from).
std::string terminal_data_message(std::string const& session_id, std::string_view text, std::uint64_t end_offset);
