/*
 * Sends SIGHUP, then looks again on a timer and falls back to SIGKILL; the exit watch, not the
 * timer, drops the entry from the map.
 */
#include "sessions/ending_children.h"

#include <csignal>

void EndingChildren::end(std::unique_ptr<ChildProcess> child)
{
    if (child->is_reaped())
        return;
    pid_t pid = child->pid();
    child->send_signal(SIGHUP);
    // The check below counts as one, which leaves 4 timer ticks: checks_left goes 3, 2, 1, 0, so
    // SIGKILL comes about 200 ms after SIGHUP.
    auto ending = std::make_unique<Ending>(Ending { this, std::move(child), CHECK_COUNT - 1, SourceId() });
    ending->child->on_reaped([this, pid] { m_children.erase(pid); });
    // The first check is now; the exit watch reaps the child whenever it goes.
    if (!ending->child->has_exited())
        ending->check_timer = SourceId(g_timeout_add(CHECK_INTERVAL_MS, on_check, ending.get()));
    m_children[pid] = std::move(ending);
}

gboolean EndingChildren::on_check(gpointer data)
{
    auto* ending = static_cast<Ending*>(data);
    if (ending->child->has_exited()) {
        ending->check_timer.forget();
        return G_SOURCE_REMOVE;
    }
    if (--ending->checks_left > 0)
        return G_SOURCE_CONTINUE;
    ending->child->send_signal(SIGKILL);
    ending->check_timer.forget();
    return G_SOURCE_REMOVE;
}
