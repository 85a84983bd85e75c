/*
 * Writes a "terminal:data" event piece by piece into one string, without building a Json value
 * first.
 */
#include "commands/terminal_data.h"
#include "base/json.h"

std::string terminal_data_message(std::string const& session_id, std::string_view text, std::uint64_t end_offset)
{
    static constexpr std::string_view prefix = "{\"event\":\"terminal:data\",\"payload\":{\"id\":";
    std::string message;
    // The 48 bytes cover the remaining keys, quotes, braces and up to 20 offset digits; an eighth
    // of the text is room for escapes. More escapes only cost a reallocation.
    message.reserve(prefix.size() + session_id.size() + text.size() + text.size() / 8 + 48);
    message.append(prefix);
    append_json_string(message, session_id);
    message.append(",\"data\":");
    append_json_string(message, text);
    message.append(",\"offset\":");
    message.append(std::to_string(end_offset));
    message.append("}}");
    return message;
}
