#pragma once
// The run-event handler and the window-state label filter.

#include <string_view>

#include "framework/app.h"
#include "framework/run_event.h"

namespace quelmor_desktop {

// Exit: "app_exited" and a bounded flush. Reopen with no visible window: "main" comes back.
void handle_run_event(const framework::App& app, framework::RunEvent event);

// False for sign-in popups ("external-popup-..."), whose geometry is not kept.
bool keep_window_state(std::string_view label);

}  // namespace quelmor_desktop
