#pragma once
// The one way the update flow changes the menu item "check-updates".

#include <string_view>

#include "framework/app.h"

namespace quelmor_desktop::updater {

inline constexpr std::string_view LOG_TARGET = "quelmor_desktop::updater";

// The item's id, which the menu-event handler dispatches on, and its labels.
inline constexpr std::string_view CHECK_UPDATES_ID = "check-updates";
inline constexpr std::string_view CHECK_FOR_UPDATES = "Check for Updates\u2026";
inline constexpr std::string_view CHECKING_FOR_UPDATES = "Checking for Updates\u2026";
inline constexpr std::string_view UPDATE_AVAILABLE = "Update Available\u2026";
inline constexpr std::string_view DOWNLOADING_UPDATE = "Downloading Update\u2026";
inline constexpr std::string_view INSTALLING_UPDATE = "Installing Update\u2026";

// Any thread; the item changes on the main thread and this returns once it has. A failure is
// logged ("updater_menu_failed: ...") and otherwise ignored: the flow goes on either way.
void set_update_menu_item(const framework::App& app, std::string_view text, bool enabled);

}  // namespace quelmor_desktop::updater
