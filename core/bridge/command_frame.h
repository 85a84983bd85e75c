#pragma once

// Reading one command frame of the page and shaping its reply. Every frame
// that names an integer id gets exactly one reply carrying that id, whatever
// else is wrong with it: a caller waiting on that id is never left hanging.
// Nothing here recurses per nesting level or copies the arguments, so a
// hostile frame costs time linear in its size and nothing more.

#include "base/json.h"
#include "bridge/command_table.h"

#include <optional>
#include <string>
#include <string_view>

// Frames nested deeper than this are refused; the page's deepest arguments
// are two levels down.
inline constexpr int MAX_FRAME_NESTING = 64;

struct CommandFrame {
    Json id = nullptr; // The integer id when one could be read, otherwise null.
    std::string name;
    Json args = nullptr; // Moved out of the parsed frame.
    // Why no command runs, when it cannot; `id` is still set when readable.
    std::optional<std::string> rejection;
};

CommandFrame read_command_frame(std::string_view text);

std::string make_ok_reply(Json const& id, Json const& result);
std::string make_error_reply(Json const& id, std::string const& text);

// Reads `text`, dispatches it through `table` and answers the one reply.
std::string answer_command_frame(CommandTable const& table, std::string_view text, CommandContext const& context);
