#pragma once

// The wire form of a session's output: one complete "terminal:data" event.

#include <string>
#include <string_view>

// {"event":"terminal:data","payload":{"id":<session_id>,"data":<text>}}.
// Thread-safe: the sessions' reader threads call it.
std::string terminal_data_message(std::string const& session_id, std::string_view text);
