/*
 * Checks how backend_gtk chooses its rendering: accelerated_compositing decides from a
 * RenderMachine, this_machine fills one from environment variables, and prepare_drawing_without_gl
 * sets the variables that turn GL drawing off. The environment tests change the process
 * environment and unset every variable they touched at the end, so they leave nothing behind for
 * later tests.
 */
#include "backend_gtk/render_policy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace framework::backend_gtk {
namespace {

struct PolicyCase {
  const char* name;
  RenderMachine machine;
  bool accelerated;
};

class RenderPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(RenderPolicyTest, ChoosesCompositing) {
  EXPECT_EQ(accelerated_compositing(GetParam().machine), GetParam().accelerated);
}

// Machine fields are the override text, whether software is forced, and (as the case names say)
// whether a GPU is present. "on", "always" and "1" turn acceleration on and "off", "never" and "0"
// turn it off whatever the machine; any other text, even empty, is ignored, leaving acceleration
// only when software is not forced and a GPU is there.
INSTANTIATE_TEST_SUITE_P(
    Machines, RenderPolicyTest,
    ::testing::Values(PolicyCase{"GpuKeepsTheDefault", {std::nullopt, false, true}, true},
                      PolicyCase{"NoRenderNodeIsSoftware", {std::nullopt, false, false}, false},
                      PolicyCase{"ForcedSoftwareOnAGpu", {std::nullopt, true, true}, false},
                      PolicyCase{"OverrideOnWithoutAGpu", {"on", false, false}, true},
                      PolicyCase{"OverrideAlwaysWithoutAGpu", {"always", false, false}, true},
                      PolicyCase{"OverrideOneWithForcedSoftware", {"1", true, false}, true},
                      PolicyCase{"OverrideOffOnAGpu", {"off", false, true}, false},
                      PolicyCase{"OverrideNeverOnAGpu", {"never", false, true}, false},
                      PolicyCase{"OverrideZeroOnAGpu", {"0", false, true}, false},
                      PolicyCase{"UnknownOverrideIsIgnored", {"maybe", false, true}, true},
                      PolicyCase{"EmptyOverrideIsIgnored", {"", false, false}, false}),
    [](const ::testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

// The environment is read as given: the override variable, and Mesa's software switches.
TEST(RenderMachineTest, ReadsTheEnvironment) {
  ::setenv("RENDER_POLICY_TEST_OVERRIDE", "off", 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  RenderMachine machine = this_machine("RENDER_POLICY_TEST_OVERRIDE");
  EXPECT_EQ(machine.override_value, "off");
  EXPECT_TRUE(machine.software_forced);

  ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
  ::setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  // Either LIBGL_ALWAYS_SOFTWARE set to "1" or GALLIUM_DRIVER set to "llvmpipe" counts as forced
  // software; an empty variable name reads no override.
  EXPECT_TRUE(this_machine("").software_forced);
  EXPECT_FALSE(this_machine("").override_value.has_value());

  ::setenv("GALLIUM_DRIVER", "radeonsi", 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "0", 1);
  EXPECT_FALSE(this_machine("").software_forced);
  ::unsetenv("GALLIUM_DRIVER");
  ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
  ::unsetenv("RENDER_POLICY_TEST_OVERRIDE");
}

// Only what the user left unset is set, and only that is reported as the shell's own.
TEST(DrawingWithoutGlTest, SetsWhatTheUserLeftUnset) {
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  ::setenv("GDK_GL", "always", 1);
  // Only WEBKIT_DISABLE_DMABUF_RENDERER was unset, so it alone is set (to "1") and returned, while
  // the user's GDK_GL is left as it was.
  EXPECT_EQ(prepare_drawing_without_gl(),
            std::vector<std::string>{"WEBKIT_DISABLE_DMABUF_RENDERER"});
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_STREQ(std::getenv("GDK_GL"), "always");

  ::unsetenv("GDK_GL");
  EXPECT_EQ(prepare_drawing_without_gl(), std::vector<std::string>{"GDK_GL"});
  EXPECT_STREQ(std::getenv("GDK_GL"), "disable");
  EXPECT_TRUE(prepare_drawing_without_gl().empty());
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  ::unsetenv("GDK_GL");
}

}  // namespace
}  // namespace framework::backend_gtk
