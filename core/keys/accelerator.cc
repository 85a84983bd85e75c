/*
 * Turns shortcut text such as Ctrl+Shift+F5 into a set of modifier flags and one X keysym name.
 * parse_accelerator() cuts the text at each plus sign, trims and lowers the part, and looks it up
 * first as a modifier and then as a key. The lookups compare exactly, so they depend on getting
 * lower-case names. The first part that does not fit ends the parse with an error that quotes the
 * shortcut.
 */
#include "keys/accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

namespace {

std::string_view trim(std::string_view text)
{
    // std::isspace is undefined for negative values other than EOF, which a plain char can hold
    // for non-ASCII bytes.
    auto is_blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text)
{
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::optional<Accelerator::Modifier> modifier_named(std::string const& name)
{
    // Names from several platforms share one flag: option means Alt, and command means Super,
    // while commandorcontrol means Control.
    static constexpr std::array<std::pair<std::string_view, Accelerator::Modifier>, 12> modifiers { {
        { "commandorcontrol", Accelerator::Control },
        { "cmdorctrl", Accelerator::Control },
        { "control", Accelerator::Control },
        { "ctrl", Accelerator::Control },
        { "shift", Accelerator::Shift },
        { "alt", Accelerator::Alt },
        { "option", Accelerator::Alt },
        { "command", Accelerator::Super },
        { "cmd", Accelerator::Super },
        { "super", Accelerator::Super },
        { "meta", Accelerator::Super },
        { "win", Accelerator::Super },
    } };
    for (auto const& [text, modifier] : modifiers) {
        if (name == text)
            return modifier;
    }
    return std::nullopt;
}

std::optional<std::string> key_named(std::string const& name)
{
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return name;
    // A lone f was already returned as a letter above. Here f12 becomes F12, while f0, f25 and f05
    // name no key.
    if (name.size() >= 2 && name[0] == 'f' && std::ranges::all_of(name.substr(1), ::isdigit)) {
        int number = std::stoi(name.substr(1));
        if (number >= 1 && number <= 24 && name[1] != '0')
            return "F" + std::to_string(number);
        return std::nullopt;
    }
    // Digits on the keypad are their own keys: num7 becomes KP_7, while 7 stays 7.
    if (name.size() == 4 && name.starts_with("num") && std::isdigit(static_cast<unsigned char>(name[3])))
        return std::string("KP_") + name[3];
    // The right side must be spelled as X keysym names, which are case-sensitive and sometimes
    // unexpected, such as Prior for page up. The plus key needs its word, because the sign itself
    // separates parts.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 45> keys { {
        { "space", "space" },
        { "tab", "Tab" },
        { "enter", "Return" },
        { "return", "Return" },
        { "escape", "Escape" },
        { "esc", "Escape" },
        { "backspace", "BackSpace" },
        { "delete", "Delete" },
        { "del", "Delete" },
        { "insert", "Insert" },
        { "home", "Home" },
        { "end", "End" },
        { "pageup", "Prior" },
        { "pagedown", "Next" },
        { "up", "Up" },
        { "down", "Down" },
        { "left", "Left" },
        { "right", "Right" },
        { "arrowup", "Up" },
        { "arrowdown", "Down" },
        { "arrowleft", "Left" },
        { "arrowright", "Right" },
        { "printscreen", "Print" },
        { "plus", "plus" },
        { "minus", "minus" },
        { "-", "minus" },
        { "=", "equal" },
        { ",", "comma" },
        { ".", "period" },
        { "/", "slash" },
        { "\\", "backslash" },
        { ";", "semicolon" },
        { "'", "apostrophe" },
        { "`", "grave" },
        { "[", "bracketleft" },
        { "]", "bracketright" },
        { "numadd", "KP_Add" },
        { "numsub", "KP_Subtract" },
        { "nummult", "KP_Multiply" },
        { "numdiv", "KP_Divide" },
        { "numdec", "KP_Decimal" },
        { "mediaplaypause", "XF86AudioPlay" },
        { "mediastop", "XF86AudioStop" },
        { "medianexttrack", "XF86AudioNext" },
        { "mediaprevioustrack", "XF86AudioPrev" },
    } };
    for (auto const& [text, keysym] : keys) {
        if (name == text)
            return std::string(keysym);
    }
    return std::nullopt;
}

}

Result<Accelerator> parse_accelerator(std::string_view text)
{
    auto whole = std::string(trim(text));
    if (whole.empty())
        return Error { "Shortcut is empty" };
    Accelerator accelerator;
    bool has_key = false;
    // A view into whole, which therefore must stay alive and unchanged during the loop.
    std::string_view rest = whole;
    for (;;) {
        // With no plus left, find() gives npos and substr() takes all of the rest. For Ctrl+F5 the
        // first pass reads Ctrl and leaves F5, and the second reads F5 and stops.
        auto plus = rest.find('+');
        auto part = trim(rest.substr(0, plus));
        // This also catches a trailing plus: after Ctrl+ the loop runs once more on an empty rest.
        if (part.empty())
            return Error { "Shortcut \"" + whole + "\" has an empty part" };
        auto name = lower(part);
        if (auto modifier = modifier_named(name)) {
            // Naming a modifier twice changes nothing, since the flags are combined with OR.
            accelerator.modifiers |= *modifier;
        } else if (auto key = key_named(name)) {
            if (has_key)
                return Error { "Shortcut \"" + whole + "\" has more than one key" };
            accelerator.key = std::move(*key);
            has_key = true;
        } else {
            return Error { "Unknown key \"" + std::string(part) + "\" in shortcut \"" + whole + "\"" };
        }
        if (plus == std::string_view::npos)
            break;
        rest.remove_prefix(plus + 1);
    }
    // Modifiers alone, such as Ctrl+Shift, get this far and are refused.
    if (!has_key)
        return Error { "Shortcut \"" + whole + "\" has no key" };
    return accelerator;
}
