#pragma once

// Ends the daemon once nobody has used it for a while: nothing of its own
// keeps a machine's server running after the user's last terminal there is
// gone and no Loomdeck is connected.

#include "base/glib_ptr.h"

#include <chrono>
#include <functional>

class IdleExit {
public:
    // Calls `on_idle` once `is_busy` has answered false at every look for
    // `limit`. It looks on a main-loop timer, a tenth of the limit apart (at
    // least every 5 s).
    IdleExit(std::chrono::milliseconds limit, std::function<bool()> is_busy, std::function<void()> on_idle);
    IdleExit(IdleExit const&) = delete;
    IdleExit& operator=(IdleExit const&) = delete;

private:
    static gboolean on_tick(gpointer self);

    std::chrono::milliseconds m_limit;
    std::function<bool()> m_is_busy;
    std::function<void()> m_on_idle;
    std::chrono::steady_clock::time_point m_last_busy;
    SourceId m_timer;
};
