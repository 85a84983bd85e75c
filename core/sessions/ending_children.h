#pragma once

// Ends the children of closed sessions without blocking the main loop:
// SIGHUP to the child alone, up to five checks 50 ms apart, then SIGKILL.
// Each child is kept here until it has been reaped, so none is left a zombie.
// Main thread only.

#include "base/glib_ptr.h"
#include "sessions/child_process.h"

#include <map>
#include <memory>

class EndingChildren {
public:
    static constexpr unsigned CHECK_INTERVAL_MS = 50;
    static constexpr unsigned CHECK_COUNT = 5;

    void end(std::unique_ptr<ChildProcess> child);
    // Children not yet reaped.
    std::size_t count() const { return m_children.size(); }

private:
    struct Ending {
        EndingChildren* owner;
        std::unique_ptr<ChildProcess> child;
        unsigned checks_left;
        SourceId check_timer; // Declared last: removed before the child goes.
    };

    static gboolean on_check(gpointer ending);

    std::map<pid_t, std::unique_ptr<Ending>> m_children;
};
