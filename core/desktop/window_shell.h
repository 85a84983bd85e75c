#pragma once

// The desktop window: one GTK window with a WebKit view showing the page
// served by the bridge. The title bar overlays the page; the page's
// drag-region elements and window buttons reach it through window-shell
// operations on the bridge.
//
// Ownership: lives on the main thread; GTK widgets belong to their parents,
// the window to this object.

#include "app/options.h"
#include "bridge/asset_table.h"
#include "bridge/bridge_access.h"
#include "commands/desktop_window.h"
#include "base/result.h"

#include <memory>
#include <string>

// The page's own address in the window (see desktop_page_origin). WebKit
// treats the scheme as secure, so the microphone is still offered.
inline constexpr char desktop_page_url[] = "loomdeck://app/";

struct WindowOptions {
    unsigned bridge_port = 0;
    std::string token;
    AssetTable assets;
    // Lets WebKitWebDriver drive the window (it starts us with
    // WEBKIT_INSPECTOR_SERVER set); never on in normal use.
    bool automation = false;
    HardwareAcceleration hardware_acceleration = HardwareAcceleration::Auto;
};

class WindowShell : public DesktopWindow {
public:
    // Creates the window "main" and loads the page from the embedded assets
    // at desktop_page_url, handing the bridge's port and token to the page
    // in-process.
    static Result<std::unique_ptr<WindowShell>> create(WindowOptions options);

    // Shows the window in front, restored if it was minimised: what a
    // second launch of the program asks for.
    virtual void present() = 0;
};

// Whether a display can be opened; the reason when it cannot.
Result<Empty> initialize_desktop();
