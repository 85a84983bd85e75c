#pragma once

// Global shortcuts through X11 passive key grabs on the root window, on a
// display connection of our own (so they work whether GTK itself talks X11
// or Wayland, as long as an X server such as XWayland or Xvfb is there).
//
// Ownership: main thread only; the connection and its main-loop watch live
// as long as this object.

#include "keys/global_shortcuts.h"

#include <memory>

// The grabber of the X display named by DISPLAY, or the reason there is
// none (a pure Wayland session has no X server to grab keys on).
Result<std::unique_ptr<KeyGrabber>> open_x11_key_grabber();
