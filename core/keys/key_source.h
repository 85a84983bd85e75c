#pragma once

// A key source runs a thread that watches the system-wide keyboard stream
// and hands every event, described in the recogniser's terms, to `on_key`.
// It only observes: no event is grabbed, delayed or swallowed.
//
// Ownership: the source owns its thread. Destroying the source stops the
// thread and joins it, so the callbacks are never called after that.

#include "keys/fn_hotkey_state.h"

#include <functional>
#include <string>

struct KeySourceCallbacks {
    std::function<void(KeyEvent const&)> on_key;
    // The keyboard stream cannot be watched; `message` tells the user what
    // to do. Called at most once, after which the thread ends.
    std::function<void(std::string const& message)> on_unavailable;
};

class KeySource {
public:
    virtual ~KeySource() = default;
};
