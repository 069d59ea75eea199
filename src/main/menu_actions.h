#pragma once
// What the custom items of the native menu do.

#include <string>

#include "framework/app.h"

namespace quelmor_desktop {

inline constexpr const char* ZOOM_IN_SCRIPT =
    "document.documentElement.style.zoom = Math.min(3, "
    "(parseFloat(document.documentElement.style.zoom) || 1) + 0.1)";
inline constexpr const char* ZOOM_OUT_SCRIPT =
    "document.documentElement.style.zoom = Math.max(0.5, "
    "(parseFloat(document.documentElement.style.zoom) || 1) - 0.1)";
inline constexpr const char* ZOOM_RESET_SCRIPT = "document.documentElement.style.zoom = 1";

// Records "native_menu_action", then acts on the focused app window (or, for "new" and
// "check-updates", without one). Failures are logged as "native_menu_action_failed: ".
void handle_native_menu_action(const framework::App& app, std::string id);

}  // namespace quelmor_desktop
