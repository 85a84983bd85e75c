#pragma once

// Reading one command frame of the page and shaping its reply. Every frame
// that names an integer id gets exactly one reply carrying that id, whatever
// else is wrong with it: a caller waiting on that id is never left hanging.
// Nothing here recurses per nesting level or copies the arguments, so a
// hostile frame costs time linear in its size and nothing more.

#include "base/json.h"
#include "bridge/command_table.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Frames nested deeper than this are refused; the page's deepest arguments
// are two levels down.
inline constexpr int MAX_FRAME_NESTING = 64;

struct CommandFrame {
    Json id = nullptr; // The integer id when one could be read, otherwise null.
    // A message without an id: carried out, never answered.
    bool is_notification = false;
    std::string name;
    Json args = nullptr; // Moved out of the parsed frame.
    // Why no command runs, when it cannot; `id` is still set when readable.
    std::optional<std::string> rejection;
};

// The messages of one frame: a single message, or several that the page
// packed into a JSON array, in order.
std::vector<CommandFrame> read_command_frames(std::string_view text);

std::string make_ok_reply(Json const& id, Json const& result);
std::string make_error_reply(Json const& id, std::string const& text);

// Dispatches one message through `table`. `send` gets its one reply, at once
// or, for a command that answers later, when it does; a notification gets
// none, and `report_failure` hears of its failure instead.
void answer_command(CommandTable const& table, CommandFrame frame, CommandContext const& context,
    std::function<void(std::string reply)> send, std::function<void(std::string const& text)> report_failure);
