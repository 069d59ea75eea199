#pragma once
// An app window's popups go when the window does.

#include <string>

#include "framework/app.h"
#include "framework/window_event.h"

namespace quelmor_desktop::external_windows {

// Window-event listener of an app window, with `prefix` its popups' label prefix
// (popup_label_prefix). On Destroyed, starts destroying every window whose label begins with it.
void close_popups_on_window_destroyed(const framework::App& app, const std::string& prefix,
                                      const framework::WindowEvent& event);

}  // namespace quelmor_desktop::external_windows
