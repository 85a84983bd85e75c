/*
 * Turns one kernel key change into the event the recogniser expects, or into nothing. The code is
 * first looked up in the modifier table, and a hit becomes a flags-changed event; any other code
 * becomes a key-down, with Space given its own key code and the rest shifted out of the Quartz
 * range. Nothing is remembered between calls, so the caller tracks Fn and passes its state in.
 */
#include "keys/linux_key_map.h"

#include <linux/input-event-codes.h>

namespace {

struct ModifierKey {
    unsigned kernel_code;
    std::int64_t key_code;
};

// The Quartz key codes of the modifiers, so that a flags-changed event names
// the key as it would on a Mac keyboard.
constexpr ModifierKey MODIFIER_KEYS[] = {
    { KEY_FN, FN_KEY_CODE },
    { KEY_LEFTSHIFT, 56 },
    { KEY_RIGHTSHIFT, 60 },
    { KEY_LEFTCTRL, 59 },
    { KEY_RIGHTCTRL, 62 },
    { KEY_LEFTALT, 58 },
    { KEY_RIGHTALT, 61 },
    { KEY_LEFTMETA, 55 },
    { KEY_RIGHTMETA, 54 },
    { KEY_CAPSLOCK, 57 },
};

std::optional<std::int64_t> modifier_key_code(unsigned kernel_code)
{
    for (auto const& modifier : MODIFIER_KEYS)
        if (modifier.kernel_code == kernel_code)
            return modifier.key_code;
    return std::nullopt;
}

}

std::optional<KeyEvent> translate_kernel_key(unsigned code, int value, bool fn_held)
{
    if (auto modifier = modifier_key_code(code)) {
        // Press and release of a modifier give the same event type and key code; only a repeat is
        // dropped, as it changes no flag.
        if (value == KEY_REPEATED)
            return std::nullopt;
        return KeyEvent { FLAGS_CHANGED_EVENT_TYPE, *modifier, fn_held };
    }
    // Releases stop here, so a key-down is the only event an ordinary key can produce.
    if (value != KEY_PRESSED && value != KEY_REPEATED)
        return std::nullopt;
    // KEY_N is 49 in the kernel's numbering, the same number as Quartz Space, and so becomes
    // 0x10000 + 49 = 65585.
    std::int64_t key_code = code == KEY_SPACE ? SPACE_KEY_CODE : UNMAPPED_KEY_CODE_BASE + code;
    return KeyEvent { KEY_DOWN_EVENT_TYPE, key_code, fn_held };
}
