/*
 * Builds JSON text by appending straight to a string. The event wrapper quotes and escapes the
 * name but splices the payload in verbatim, so the payload must already be valid JSON.
 */
#include "base/json.h"

void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char hex_digits[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    size_t run_start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        // Copies the plain run before this byte in one append and starts the next run after it:
        // for ab"c, i is 2, so ab is copied and run_start becomes 3.
        out.append(text.data() + run_start, i - run_start);
        run_start = i + 1;
        switch (byte) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            out.append("\\u00");
            out.push_back(hex_digits[byte >> 4]);
            out.push_back(hex_digits[byte & 0xf]);
        }
    }
    out.append(text.data() + run_start, text.size() - run_start);
    out.push_back('"');
}

std::string make_event_message(std::string_view event, std::string_view payload_json)
{
    std::string message;
    message.reserve(payload_json.size() + event.size() + 32);
    message.append("{\"event\":");
    append_json_string(message, event);
    message.append(",\"payload\":");
    message.append(payload_json);
    message.push_back('}');
    return message;
}
