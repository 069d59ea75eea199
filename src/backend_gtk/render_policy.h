#pragma once
// Whether web views composite with the GPU, chosen once per run from what the machine offers.
// No toolkit header here, so the choice can be tested without a display.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::backend_gtk {

// What the choice looks at.
struct RenderMachine {
  // The override variable's value, when it is set.
  std::optional<std::string_view> override_value;
  // Mesa is told to render in software (LIBGL_ALWAYS_SOFTWARE, or a software GALLIUM_DRIVER).
  bool software_forced = false;
  // A DRI render node (/dev/dri/renderD*) exists.
  bool render_node = false;
};

// True when the engine's default, accelerated compositing, stays; false when web views are to
// draw without it. An override of "on", "1", "always" or "off", "0", "never" wins; any other
// value is ignored.
bool accelerated_compositing(const RenderMachine& machine);

// The machine this process runs on, with the override read from the environment variable
// `override_variable` (none when empty).
RenderMachine this_machine(std::string_view override_variable);

// Without accelerated compositing the web process paints into shared memory and this process
// only copies the pixels to the window: neither draws with GL. Two start-up costs that serve GL
// drawing alone are then avoided through the environment, each variable unless the user set it:
// - WEBKIT_DISABLE_DMABUF_RENDERER=1: the engine's DMA-BUF renderer sets up GL buffer sharing in
//   this process and in every web process it starts (with llvmpipe bench/startup_timing.py
//   measures about 50 ms of this process's start and 100 ms of the web process's); its
//   shared-memory renderer needs none. The engine reads it whenever it starts a web process, so
//   it stays set;
// - GDK_GL=disable: GDK loads the GL driver when it opens the display, to rank visuals for GL
//   that nothing here asks for (about 110 ms with llvmpipe). Read once, when GTK starts.
// Returns the names it set: they are this process's own business, and the programs it starts do
// not get them (support/child_environment.h). Call it before any other thread runs (the environment
// is not thread-safe).
std::vector<std::string> prepare_drawing_without_gl();

}  // namespace framework::backend_gtk
