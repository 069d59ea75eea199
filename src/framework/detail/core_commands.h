#pragma once
// The framework's own page commands for the calling window and its web view, addressed as
// "plugin:window|<command>" and "plugin:webview|<command>".

#include "framework/backend.h"
#include "framework/command.h"

namespace framework::detail {

CommandOutcome handle_window_command(Backend& backend, WindowId window, const Invoke& invoke);
CommandOutcome handle_webview_command(Backend& backend, WindowId window, const Invoke& invoke);

}  // namespace framework::detail
