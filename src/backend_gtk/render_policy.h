#pragma once
// Whether web views composite with the GPU, chosen once per run from what the machine offers.
// No toolkit header here, so the choice can be tested without a display.

#include <optional>
#include <string_view>

namespace framework::gtk {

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

}  // namespace framework::gtk
