#pragma once
// The framework's own page commands for the calling window and its web view, addressed as
// "plugin:window|<command>" and "plugin:webview|<command>".

#include "framework/backend.h"
#include "framework/command_table.h"

namespace framework::detail {

// What the core commands act on: the calling window, through the backend.
struct CoreTarget {
  Backend& backend;
  WindowId window;
};

// "start_dragging", "internal_toggle_maximize", "set_background_color", "set_theme".
std::span<const Command<CoreTarget>> window_commands();
// "internal_toggle_devtools".
std::span<const Command<CoreTarget>> webview_commands();

}  // namespace framework::detail
