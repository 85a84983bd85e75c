#pragma once

// The desktop window: one GTK window with a WebKit view showing the page
// served by the bridge. The title bar overlays the page; the page's
// drag-region elements and window buttons reach it through window-shell
// operations on the bridge.
//
// Ownership: lives on the main thread; GTK widgets belong to their parents,
// the window to this object.

#include "global_shortcuts.h"
#include "result.h"

#include <memory>
#include <string>

class WindowShell {
public:
    // Creates the window "main" and loads the page from `page_url`, handing
    // `token` to the page in-process.
    static Result<std::unique_ptr<WindowShell>> create(std::string const& page_url, std::string const& token);
    virtual ~WindowShell() = default;

    virtual void start_drag() = 0;
    virtual void toggle_maximized() = 0;
    virtual void minimize() = 0;
    virtual void close() = 0;

    // The system-wide key grabber for global shortcuts, opened at the first
    // call and owned by the shell; the error says why there is none.
    virtual Result<KeyGrabber*> key_grabber() = 0;
};

// Whether a display can be opened; the reason when it cannot.
Result<Empty> initialize_desktop();
