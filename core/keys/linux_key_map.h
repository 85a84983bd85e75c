#pragma once

// How kernel key events (linux/input-event-codes.h) read as the events the
// recogniser expects: Fn is key code 63 with the Fn flag held while it is
// down, Space is 49, modifiers report flags-changed and every other key
// key-down.

#include "keys/fn_hotkey_state.h"

#include <optional>

// Kernel key event values.
constexpr int KEY_RELEASED = 0;
constexpr int KEY_PRESSED = 1;
constexpr int KEY_REPEATED = 2;

// Keys the recogniser has no use for keep their kernel code, moved above
// every Quartz key code so that none can pass for Space, Fn or Globe.
constexpr std::int64_t UNMAPPED_KEY_CODE_BASE = 0x10000;

// The event for kernel key `code` changing to `value`, with `fn_held` the
// Fn state after it; nothing for changes the Quartz stream would not carry
// (releases of ordinary keys, repeats of modifiers).
std::optional<KeyEvent> translate_kernel_key(unsigned code, int value, bool fn_held);
