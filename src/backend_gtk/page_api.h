#pragma once
// What pages see of the framework on this backend. The bridge script, injected before every
// other script into the top frame of every app window, defines one global:
//
//   window.__FRAMEWORK_INTERNALS__.invoke(command, args) -> Promise
//
// `command` is a command key ("record_diagnostic", "plugin:window|start_dragging"); `args` an
// object, or undefined for none. The promise resolves with the command's JSON result as a value
// and rejects with an Error whose message is the refusal or failure text. The global is frozen,
// not writable and not configurable; sub-frames never get it.
//
// The same script holds the document-level drag handler. An element carrying the drag-region
// attribute moves the window when it is pressed with the primary button and the pointer then
// moves with the button held (the window move starts on that first motion, so a double click
// still arrives), and toggles maximisation on a double click. Presses on the element itself
// always count; presses on its descendants count only when the attribute's value is "deep", and
// never inside an interactive descendant (links, buttons, form controls, editable content).

#include <string_view>

namespace framework::backend_gtk {

inline constexpr std::string_view PAGE_GLOBAL = "__FRAMEWORK_INTERNALS__";
inline constexpr std::string_view PAGE_INVOKE = "window.__FRAMEWORK_INTERNALS__.invoke";
inline constexpr std::string_view DRAG_REGION_ATTRIBUTE = "data-drag-region";

}  // namespace framework::backend_gtk
