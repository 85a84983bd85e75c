/*
 * Turns the JSON answer to a command into text for a person, and makes control characters in a
 * text visible. format_ctl_result picks the layout by verb and reads fields through text_of, so an
 * absent or mistyped text field becomes empty text. It leaves the characters of names and output
 * as they came. with_visible_controls is a separate step that neither calls it nor is called by
 * it.
 */
#include "ctl/ctl_output.h"
#include "base/utf8_text.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string text_of(Json const& value, char const* key)
{
    // The order matters: [] on a const Json requires the key to exist, so contains has to come
    // first.
    return value.is_object() && value.contains(key) && value[key].is_string() ? value[key].get<std::string>() : "";
}

// Names are UTF-8: count characters, not bytes, so columns line up.
std::size_t character_count(std::string const& text)
{
    std::size_t characters = 0;
    // A UTF-8 continuation byte has the form 10xxxxxx and is not counted: "tâche" is 6 bytes but 5
    // characters.
    for (unsigned char c : text)
        characters += (c & 0xC0) != 0x80;
    return characters;
}

std::string pad(std::string text, std::size_t width)
{
    auto characters = character_count(text);
    // Without this check the unsigned subtraction would wrap for a longer text, which is returned
    // uncut.
    if (characters < width)
        text.append(width - characters, ' ');
    return text;
}

// "  #  NAME   ID" and one row per terminal; "*" marks the focused one.
std::string terminal_table(Json const& terminals, char const* empty_text)
{
    if (!terminals.is_array() || terminals.empty())
        return std::string(empty_text) + "\n";
    // Starts at the length of "NAME", so the heading fits even above shorter names.
    std::size_t name_width = 4;
    for (auto const& terminal : terminals)
        name_width = std::max(name_width, character_count(text_of(terminal, "name")));
    std::string out = "   #  " + pad("NAME", name_width) + "  ID\n";
    for (auto const& terminal : terminals) {
        bool active = terminal.value("active", false);
        auto index = terminal.contains("index") ? terminal["index"].dump() : "?";
        // The mark and the index take three columns each, matching the six characters of "   #  "
        // in the heading.
        out += std::string(active ? " * " : "   ") + pad(index, 3) + pad(text_of(terminal, "name"), name_width) + "  "
            + text_of(terminal, "id");
        if (auto reason = text_of(terminal, "reason"); !reason.empty())
            out += "  (" + reason + ")";
        out += "\n";
    }
    return out;
}

}

std::string format_ctl_result(CtlVerb verb, Json const& result)
{
    switch (verb) {
    case CtlVerb::List:
        return terminal_table(result.value("terminals", Json::array()), "no terminals");
    case CtlVerb::Attention:
        return terminal_table(result.value("terminals", Json::array()), "no terminal waits for you");
    case CtlVerb::Spawn:
        // A terminal in a new worktree: where it is, on a line of its own.
        if (result.contains("worktree"))
            return text_of(result, "id") + "\n" + text_of(result, "worktree") + "\n";
        return text_of(result, "id") + "\n";
    case CtlVerb::Read: {
        auto text = text_of(result, "text");
        return text.empty() ? "" : text + "\n";
    }
    case CtlVerb::Wait:
        return result.value("found", false) ? text_of(result, "line") + "\n" : "";
    // A verb added to CtlVerb prints nothing until it gets a case above.
    default:
        return "";
    }
}

std::string with_visible_controls(std::string_view text)
{
    auto valid = to_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t at = 0; at < valid.size(); ++at) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the < 0x20 test.
        auto byte = static_cast<unsigned char>(valid[at]);
        char shown[12];
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
            std::snprintf(shown, sizeof shown, "\\x%02x", byte);
            out += shown;
        } else if (byte == 0xC2 && at + 1 < valid.size() && static_cast<unsigned char>(valid[at + 1]) < 0xA0) {
            // U+0080 to U+009F, the C1 controls (CSI is U+009B).
            std::snprintf(shown, sizeof shown, "\\u{%02x}", static_cast<unsigned char>(valid[++at]));
            out += shown;
        } else {
            out += valid[at];
        }
    }
    return out;
}
