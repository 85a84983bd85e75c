#include "keys/fn_hotkey_state.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

// The Unicode White_Space code points.
constexpr std::array<char32_t, 25> WHITE_SPACE = {
    0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white_space(char32_t code_point)
{
    return std::find(WHITE_SPACE.begin(), WHITE_SPACE.end(), code_point) != WHITE_SPACE.end();
}

// Decodes the UTF-8 sequence at the start of `text`; `length` is set to its
// size. Malformed bytes decode as U+FFFD one byte at a time, which is never
// white space, so trimming simply stops there.
char32_t decode_first(std::string_view text, std::size_t& length)
{
    auto byte = static_cast<unsigned char>(text[0]);
    std::size_t needed = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    length = 1;
    if (needed == 0 || needed > text.size())
        return 0xFFFD;
    char32_t code_point = needed == 1 ? byte : byte & (0x7F >> needed);
    for (std::size_t i = 1; i < needed; ++i) {
        auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0xFFFD;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    length = needed;
    return code_point;
}

std::string_view trim_white_space(std::string_view text)
{
    for (;;) {
        if (text.empty())
            return text;
        std::size_t length = 0;
        if (!is_white_space(decode_first(text, length)))
            break;
        text.remove_prefix(length);
    }
    for (;;) {
        // Step back over continuation bytes to the start of the last character.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4)
            --start;
        std::size_t length = 0;
        char32_t last = decode_first(text.substr(start), length);
        if (start + length != text.size() || !is_white_space(last))
            return text;
        text.remove_suffix(length);
        if (text.empty())
            return text;
    }
}

}

FnHotkeyMode parse_fn_hotkey_mode(std::string_view text)
{
    // Lower-casing ASCII is enough: no other character lower-cases into one
    // of the ASCII names below, so the mapping comes out as with full Unicode
    // case folding.
    std::string name(trim_white_space(text));
    std::transform(name.begin(), name.end(), name.begin(),
        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
    if (name == "fn")
        return FnHotkeyMode::Fn;
    if (name == "fn_space" || name == "fn+space" || name == "fn + space")
        return FnHotkeyMode::FnSpace;
    return FnHotkeyMode::Off;
}

FnHotkeyState::FnHotkeyState(MonotonicClock clock)
    : m_clock(std::move(clock))
{
}

void FnHotkeyState::set_mode(FnHotkeyMode mode)
{
    std::lock_guard lock(m_mutex);
    m_mode = mode;
    m_fn_pressed = false;
    m_last_transition.reset();
}

FnHotkeyMode FnHotkeyState::mode() const
{
    std::lock_guard lock(m_mutex);
    return m_mode;
}

void FnHotkeyState::hotkey_callback(KeyEvent const& event, std::function<void()> const& send_hotkey)
{
    // Anything else (the stream's own notices, key releases) never needs the
    // lock.
    if (event.type != KEY_DOWN_EVENT_TYPE && event.type != FLAGS_CHANGED_EVENT_TYPE)
        return;
    std::lock_guard lock(m_mutex);
    switch (m_mode) {
    case FnHotkeyMode::Off:
        return;
    case FnHotkeyMode::Fn:
        if (event.type == FLAGS_CHANGED_EVENT_TYPE && is_fn_trigger(event))
            send_hotkey();
        return;
    case FnHotkeyMode::FnSpace:
        // Auto-repeated key-downs of Space count too: holding Fn+Space toggles
        // once per repeat, as the keyboard delivers them.
        if (event.type == KEY_DOWN_EVENT_TYPE && event.key_code == SPACE_KEY_CODE && event.fn_held)
            send_hotkey();
        return;
    }
}

// Mode Fn, flags-changed events only; called with the lock held.
bool FnHotkeyState::is_fn_trigger(KeyEvent const& event)
{
    bool is_transition = event.key_code == FN_KEY_CODE || event.key_code == GLOBE_KEY_CODE || event.fn_held != m_fn_pressed;
    if (!is_transition)
        return false; // Another modifier changed while Fn stayed as recorded.
    auto now = m_clock();
    if (m_last_transition && now - *m_last_transition < FN_DEBOUNCE)
        return false;
    m_last_transition = now;
    m_fn_pressed = event.fn_held;
    return event.fn_held;
}
