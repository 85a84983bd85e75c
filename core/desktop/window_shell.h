#pragma once

// The desktop window: one GTK window with a WebKit view showing the page
// served by the bridge. The title bar overlays the page; the page's
// drag-region elements and window buttons reach it through window-shell
// operations on the bridge.
//
// Ownership: lives on the main thread; GTK widgets belong to their parents,
// the window to this object.

#include "commands/desktop_window.h"
#include "base/result.h"

#include <memory>
#include <string>

class WindowShell : public DesktopWindow {
public:
    // Creates the window "main" and loads the page from `page_url`, handing
    // `token` to the page in-process.
    static Result<std::unique_ptr<WindowShell>> create(std::string const& page_url, std::string const& token);

    // Shows the window in front, restored if it was minimised: what a
    // second launch of the program asks for.
    virtual void present() = 0;
};

// Whether a display can be opened; the reason when it cannot.
Result<Empty> initialize_desktop();
