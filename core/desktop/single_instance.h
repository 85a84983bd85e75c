#pragma once

// One Loomdeck window per user session. Two cores would each save the same
// projects, the later write silently undoing the earlier, so the first
// desktop launch owns the application's name on the session bus and every
// later launch asks it to present its window, then ends before it starts
// anything of its own. Served instances (--serve) take no part: they show
// no window, and several on distinct ports and homes are how the browser
// tests and remote use run.
//
// Ownership: main thread only. The GtkApplication, and with it the bus
// name, lives as long as this object; its requests arrive on the default
// main context.

#include "base/result.h"

#include <functional>
#include <gio/gio.h>
#include <memory>

class SingleInstance {
public:
    enum class Role {
        Primary,  // this process shows the window
        Secondary // another process shows it and was asked to present it
    };

    // Registers on the session bus, after the display is open. Without a
    // session bus the process is Primary and says so in the log: there is
    // no one to ask.
    static Result<std::unique_ptr<SingleInstance>> claim();

    virtual ~SingleInstance() = default;
    virtual Role role() const = 0;
    // Runs `present` each time a later launch asks for the window.
    virtual void on_activate(std::function<void()> present) = 0;
    // The registered application, for desktop services that need one
    // (notifications).
    virtual GApplication* application() const = 0;
};
