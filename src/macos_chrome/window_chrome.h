#pragma once
// Keeps an app window's chrome in step with the window: the zoom control stays hidden (close and
// minimise remain), the web view's inset follows full screen, and the page hears the full-screen
// state through "quelmor:native-fullscreen".

#include <string>
#include <string_view>

#include "framework/native_view.h"
#include "framework/webview_window.h"
#include "framework/window_event.h"

namespace quelmor_desktop::macos_chrome {

inline constexpr std::string_view LOG_TARGET = "quelmor_desktop::macos_chrome";

// The script that tells the page the full-screen state.
std::string fullscreen_event_script(bool fullscreen);

// Window-event listener of an app window: a resize, a change into or out of full screen, or a
// gain of focus hides the zoom control again and re-syncs the chrome; every other event does
// nothing.
void resync_chrome_on_window_event(const framework::WebviewWindow& window,
                                   const framework::WindowEvent& event);

// Hands update_window_controls to the main thread (from any thread).
void dispatch_window_controls(const framework::WebviewWindow& window);
// Hides the window's zoom control; main thread.
void update_window_controls(framework::WebviewWindow window);

// Full-screen query, web-view layout, then the page event; the first failure ends the sync with
// "window_chrome_sync_failed: " and the error.
void sync_window_chrome(const framework::WebviewWindow& window);
void apply_fullscreen_layout(bool fullscreen, const framework::native::WebviewObjects& objects);

}  // namespace quelmor_desktop::macos_chrome
