/*
 * Polls a busy check on a GLib timer and calls back once it has stayed idle for the limit.
 */
#include "server/idle_exit.h"

#include <algorithm>

IdleExit::IdleExit(std::chrono::milliseconds limit, std::function<bool()> is_busy, std::function<void()> on_idle)
    : m_limit(limit)
    , m_is_busy(std::move(is_busy))
    , m_on_idle(std::move(on_idle))
    , m_last_busy(std::chrono::steady_clock::now())
{
    // A limit of 300 s gives 30 s, cut to 5 s; one of 200 ms gives 20 ms, raised to 50 ms.
    auto period = std::clamp(limit / 10, std::chrono::milliseconds(50), std::chrono::milliseconds(5000));
    m_timer = SourceId(g_timeout_add(static_cast<guint>(period.count()), on_tick, this));
}

gboolean IdleExit::on_tick(gpointer self)
{
    auto* idle = static_cast<IdleExit*>(self);
    auto now = std::chrono::steady_clock::now();
    if (idle->m_is_busy()) {
        idle->m_last_busy = now;
        return G_SOURCE_CONTINUE;
    }
    if (now - idle->m_last_busy < idle->m_limit)
        return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE ends the source, so m_timer gives up its id first.
    idle->m_timer.forget();
    idle->m_on_idle();
    return G_SOURCE_REMOVE;
}
