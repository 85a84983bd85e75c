/*
 * Decides whether the web view uses accelerated compositing and sets the matching WebKit policy.
 * Facts about the machine are gathered first, from two Mesa variables and the links in the DRM
 * class folder. The choice is then a pure function of those facts and the user's setting, so it
 * can be tested without a graphics card or WebKit. The result carries a policy and a sentence for
 * the log.
 */
#include "desktop/hardware_acceleration.h"
#include "base/log.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace {

// Drivers that give a render node but draw nothing themselves.
constexpr std::array<std::string_view, 2> non_drawing_drivers { "vgem", "vkms" };

// Mesa reads a boolean variable as true for these words.
bool mesa_true(std::string text)
{
    // Cast to unsigned char first, because tolower is undefined for negative char values. "TRUE"
    // and "Yes" both count as true.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text == "1" || text == "true" || text == "yes" || text == "y";
}

bool software_gallium_driver(std::string_view driver)
{
    return driver == "llvmpipe" || driver == "softpipe" || driver == "swr";
}

// An unset variable and an empty one both come back as "", and neither asks for software
// rendering.
std::string environment_value(char const* name)
{
    char const* value = std::getenv(name);
    return value ? value : "";
}

}

GraphicsFacts read_graphics_facts(std::filesystem::path const& drm_class)
{
    GraphicsFacts facts;
    facts.libgl_always_software = environment_value("LIBGL_ALWAYS_SOFTWARE");
    facts.gallium_driver = environment_value("GALLIUM_DRIVER");
    // With an error code, a folder that cannot be opened gives an empty range instead of an
    // exception, so the facts list no drivers.
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(drm_class, error)) {
        if (!entry.path().filename().string().starts_with("renderD"))
            continue;
        std::error_code unreadable;
        auto driver = std::filesystem::read_symlink(entry.path() / "device" / "driver", unreadable);
        // A node whose driver cannot be read still counts: the machine may
        // well have a graphics card, and WebKit's default works on any.
        facts.render_node_drivers.push_back(unreadable ? "" : driver.filename().string());
    }
    // Directory order is unspecified; sorting makes the driver named in the log predictable. An
    // unreadable driver, "", sorts first.
    std::ranges::sort(facts.render_node_drivers);
    return facts;
}

AccelerationChoice choose_acceleration(HardwareAcceleration setting, GraphicsFacts const& facts)
{
    if (setting == HardwareAcceleration::Always)
        return { WebViewAcceleration::Always, "always (--hardware-acceleration always)" };
    if (setting == HardwareAcceleration::Never)
        return { WebViewAcceleration::Never, "never (--hardware-acceleration never)" };
    if (mesa_true(facts.libgl_always_software))
        return { WebViewAcceleration::Never, "never (LIBGL_ALWAYS_SOFTWARE asks for software rendering)" };
    if (software_gallium_driver(facts.gallium_driver))
        return { WebViewAcceleration::Never, "never (GALLIUM_DRIVER=" + facts.gallium_driver + " renders in software)" };
    // An empty name is not in the list, so it counts as drawing.
    auto drawing = std::ranges::find_if(facts.render_node_drivers,
        [](std::string const& driver) { return std::ranges::find(non_drawing_drivers, driver) == non_drawing_drivers.end(); });
    if (drawing == facts.render_node_drivers.end())
        return { WebViewAcceleration::Never, "never (no graphics card: no DRM render node that draws)" };
    auto name = drawing->empty() ? std::string("an unknown driver") : *drawing;
    return { WebViewAcceleration::WebKitDefault, "WebKit's default (a graphics card: " + name + ")" };
}

void apply_hardware_acceleration(WebKitSettings* settings, HardwareAcceleration setting)
{
    auto choice = choose_acceleration(setting, read_graphics_facts());
    log_line("hardware acceleration: " + choice.reason);
    // WebKitDefault matches neither branch and leaves the policy in `settings` untouched.
    if (choice.acceleration == WebViewAcceleration::Always)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    else if (choice.acceleration == WebViewAcceleration::Never)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}
