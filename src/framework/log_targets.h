#pragma once
// Log targets under which the framework itself writes to the logging facade.

#include <string_view>

namespace framework {

// The core: windows, navigation, page loads, scheme responses.
inline constexpr std::string_view FRAMEWORK_TARGET = "framework";

inline constexpr std::string_view WINDOW_STATE_TARGET = "framework::window_state";

// The update client of the platform.
inline constexpr std::string_view UPDATER_TARGET = "framework::updater";

// backend_gtk's own messages, apart from the web-view runtime's. The text is the records' target
// as it has always been written.
inline constexpr std::string_view BACKEND_GTK_TARGET = "framework::gtk";

// The web-view runtime layer: page loads, web-content process restarts and the like.
inline constexpr std::string_view WEBVIEW_RUNTIME_TARGET = "framework::webview_runtime";

// Written at debug level after a web view whose web-content process ended was reloaded.
inline constexpr std::string_view WEBVIEW_RELOADED_NOTICE = "webview reloaded";

}  // namespace framework
