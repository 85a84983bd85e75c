#pragma once

// What the commands need of the desktop window. The GTK window shell in
// core/desktop implements it; in --serve mode there is none, and the
// operations that need it answer with needs_desktop_window().

#include "base/result.h"
#include "keys/global_shortcuts.h"

#include <functional>
#include <string>

class DesktopWindow {
public:
    virtual ~DesktopWindow() = default;

    virtual void start_drag() = 0;
    virtual void toggle_maximized() = 0;
    virtual void minimize() = 0;
    virtual void close() = 0;

    // What a middle click pastes, in this program and in others: a
    // terminal's selection, as Linux terminals do.
    virtual void set_primary_selection(std::string const& text) = 0;

    // The system-wide key grabber for global shortcuts, opened at the first
    // call and owned by the window; the error says why there is none.
    virtual Result<KeyGrabber*> key_grabber() = 0;

    // A desktop notification about one terminal; activating it raises the
    // window and calls the activation observer with `terminal_id`.
    virtual Status notify_terminal(std::string const& terminal_id, std::string const& title, std::string const& body) = 0;
    virtual void on_terminal_notice_activated(std::function<void(std::string const& terminal_id)> observer) = 0;
};

// The answer of an operation that only the desktop window can carry out.
inline Error needs_desktop_window(std::string const& operation)
{
    return Error { operation + " needs the desktop window; it is not available in --serve mode" };
}
