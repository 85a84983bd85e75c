/*
 * Hands work to GLib's default main context, and drives that context by hand until a condition
 * holds or time runs out.
 */
#include "main_loop.h"

#include <glib.h>

void post_to_main_loop(std::function<void()> task)
{
    auto* boxed = new std::function<void()>(std::move(task));
    // When the calling thread already owns the default context, GLib runs the task right here,
    // before this returns; otherwise it is queued.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool run_main_loop_until(std::function<bool()> const& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Wake at least every 10 ms to re-check the deadline.
        GSource* tick = g_timeout_source_new(10);
        g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        // Another source may have ended the iteration first, leaving the tick attached; destroying
        // it keeps ticks from piling up.
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}
