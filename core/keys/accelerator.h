#pragma once

// Key combinations as users type them for a global shortcut:
// "CommandOrControl+Shift+K", "F19", "Alt+Space". Parts are joined by "+",
// compared without regard to case, and may carry blanks around them. There is
// no Command key here: CommandOrControl and CmdOrCtrl mean Control, while
// Command, Cmd, Super and Meta name the Super (logo) key.

#include "base/result.h"

#include <string>
#include <string_view>

struct Accelerator {
    enum Modifier : unsigned {
        Shift = 1u << 0,
        Control = 1u << 1,
        Alt = 1u << 2,
        Super = 1u << 3,
    };

    unsigned modifiers = 0;
    // The key's X keysym name ("k", "F19", "space", "Return"), which is also
    // what XStringToKeysym takes.
    std::string key;

    bool operator==(Accelerator const&) const = default;
};

Result<Accelerator> parse_accelerator(std::string_view text);
