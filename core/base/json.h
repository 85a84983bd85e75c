#pragma once

// One JSON library for the whole core. Records keep their keys in insertion
// order because the page and stored documents rely on the documented order.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// Appends `text` as a quoted JSON string. `text` must be valid UTF-8. This is
// the hot path for terminal output, so it avoids building a Json value.
void append_json_string(std::string& out, std::string_view text);

// {"event":"<name>","payload":<payload_json>}
std::string make_event_message(std::string_view event, std::string_view payload_json);
