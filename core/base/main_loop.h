#pragma once

// The core runs on one GLib main loop (the default main context). Threads
// hand work to it as owned values, never raw pointers into other objects.

#include <chrono>
#include <functional>

// Runs `task` on the main loop. Safe from any thread.
void post_to_main_loop(std::function<void()> task);

// Iterates the default main context until `condition` holds or `timeout`
// passes; returns whether it held. For tests and synchronous start-up steps.
bool run_main_loop_until(std::function<bool()> const& condition, std::chrono::milliseconds timeout);
