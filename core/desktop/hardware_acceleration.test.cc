/*
 * Tests the choice and the reading of facts apart. The choice is driven by a table of hand-made
 * facts, so it gives the same result on any machine. The reading runs against an imitation of
 * sysfs in a temporary folder and against variables the test sets itself.
 */
#include "desktop/hardware_acceleration.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: `behaviour` is printed when the row fails, and `expected` is the policy
// that `setting` and `facts` must lead to.
struct ChoiceCase {
    char const* behaviour;
    HardwareAcceleration setting;
    GraphicsFacts facts;
    WebViewAcceleration expected;
};

// The facts are given by position: drivers, LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER. The last two
// are both strings, so swapping those fields in GraphicsFacts would still compile but change what
// the rows mean. { "" } is one node with an unknown driver, while {} is no node at all.
ChoiceCase const choice_cases[] = {
    { "a graphics card keeps WebKit's default", HardwareAcceleration::Auto, { { "i915" }, "", "" },
        WebViewAcceleration::WebKitDefault },
    { "no render node means software rendering", HardwareAcceleration::Auto, { {}, "", "" }, WebViewAcceleration::Never },
    { "a render node that draws nothing is no graphics card", HardwareAcceleration::Auto, { { "vgem" }, "", "" },
        WebViewAcceleration::Never },
    { "one drawing node among others is enough", HardwareAcceleration::Auto, { { "amdgpu", "vgem" }, "", "" },
        WebViewAcceleration::WebKitDefault },
    { "a node whose driver is unknown counts as a card", HardwareAcceleration::Auto, { { "" }, "", "" },
        WebViewAcceleration::WebKitDefault },
    { "Mesa told to render in software", HardwareAcceleration::Auto, { { "i915" }, "true", "" },
        WebViewAcceleration::Never },
    { "LIBGL_ALWAYS_SOFTWARE=0 asks for nothing", HardwareAcceleration::Auto, { { "i915" }, "0", "" },
        WebViewAcceleration::WebKitDefault },
    { "llvmpipe chosen as Mesa's driver", HardwareAcceleration::Auto, { { "i915" }, "", "llvmpipe" },
        WebViewAcceleration::Never },
    { "a hardware Gallium driver", HardwareAcceleration::Auto, { { "amdgpu" }, "", "radeonsi" },
        WebViewAcceleration::WebKitDefault },
    { "always overrides the lack of a card", HardwareAcceleration::Always, { {}, "1", "" }, WebViewAcceleration::Always },
    { "never overrides a card", HardwareAcceleration::Never, { { "i915" }, "", "" }, WebViewAcceleration::Never },
};

TEST(HardwareAcceleration, ChoosesFromTheSettingAndTheMachine)
{
    for (auto const& row : choice_cases) {
        auto choice = choose_acceleration(row.setting, row.facts);
        EXPECT_EQ(choice.acceleration, row.expected) << row.behaviour;
        EXPECT_FALSE(choice.reason.empty()) << row.behaviour;
    }
}

TEST(HardwareAcceleration, TheReasonNamesWhatDecided)
{
    EXPECT_EQ(choose_acceleration(HardwareAcceleration::Auto, { { "i915" }, "", "" }).reason,
        "WebKit's default (a graphics card: i915)");
    EXPECT_EQ(choose_acceleration(HardwareAcceleration::Auto, { {}, "", "" }).reason,
        "never (no graphics card: no DRM render node that draws)");
    EXPECT_EQ(choose_acceleration(HardwareAcceleration::Auto, { { "i915" }, "", "softpipe" }).reason,
        "never (GALLIUM_DRIVER=softpipe renders in software)");
}

// sysfs's DRM class folder, as the kernel lays it out: a symbolic link per
// node, whose device's "driver" link ends in the driver's name.
TEST(HardwareAcceleration, ReadsTheRenderNodesDriversAndMesasVariables)
{
    TempFolder folder;
    auto add_node = [&](std::string const& name, char const* driver) {
        auto device = folder.make_folder("devices/" + name + "/device");
        // A null driver leaves the "driver" link out, which makes read_symlink fail for that node.
        if (driver) {
            folder.make_folder(std::string("drivers/") + driver);
            std::filesystem::create_symlink(folder / ("drivers/" + std::string(driver)), device / "driver");
        }
        folder.make_folder("class");
        std::filesystem::create_symlink(folder / ("devices/" + name), folder / ("class/" + name));
    };
    add_node("card0", "i915");
    // Added out of order, so that the expected list does not simply follow creation order.
    add_node("renderD129", "vgem");
    add_node("renderD128", "i915");
    add_node("renderD130", nullptr);
    ScopedEnvironment environment;
    environment.set("LIBGL_ALWAYS_SOFTWARE", "1");
    environment.unset("GALLIUM_DRIVER");

    auto facts = read_graphics_facts(folder / "class");
    // card0 is skipped for its name, so "i915" appears once, from renderD128. renderD130 has no
    // driver link and gives "", which sorts first.
    EXPECT_EQ(facts.render_node_drivers, (std::vector<std::string> { "", "i915", "vgem" }));
    EXPECT_EQ(facts.libgl_always_software, "1");
    EXPECT_EQ(facts.gallium_driver, "");

    // A missing folder must read as no render nodes, not throw.
    EXPECT_TRUE(read_graphics_facts(folder / "no-such-folder").render_node_drivers.empty());
}

}
