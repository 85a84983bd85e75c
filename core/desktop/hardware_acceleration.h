#pragma once

// Whether the window's web view composites the page on the graphics card.
// Without one, Mesa draws GL on the processor (llvmpipe), and WebKit's
// accelerated compositing then costs the window a frame or two per keystroke
// and a good part of its rate under a flood, against drawing the page
// straight into the window. With one, WebKit's default is the right choice.
// The check is cheap and made once, when the window opens: a DRM render node
// whose driver draws, and Mesa not told to draw in software.

#include "app/options.h"

#include <filesystem>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

struct GraphicsFacts {
    // The kernel drivers behind the machine's DRM render nodes ("i915",
    // "amdgpu"); empty when it has none.
    std::vector<std::string> render_node_drivers;
    std::string libgl_always_software; // Mesa's LIBGL_ALWAYS_SOFTWARE
    std::string gallium_driver;        // Mesa's GALLIUM_DRIVER
};

// This machine's facts: the render nodes listed in `drm_class` (sysfs's DRM
// class folder) and the environment.
GraphicsFacts read_graphics_facts(std::filesystem::path const& drm_class = "/sys/class/drm");

enum class WebViewAcceleration { WebKitDefault, Always, Never };

struct AccelerationChoice {
    WebViewAcceleration acceleration;
    std::string reason; // for the log: why this choice
};

AccelerationChoice choose_acceleration(HardwareAcceleration setting, GraphicsFacts const& facts);

// Reads the facts, chooses, logs the choice and sets it on `settings`.
void apply_hardware_acceleration(WebKitSettings* settings, HardwareAcceleration setting);
