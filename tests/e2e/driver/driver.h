#pragma once
// The end-to-end test program: a small application built from the framework on backend_gtk,
// standing in for the shell until the shell runs on it. What it does is driven from outside:
// pages of the fixture call its commands, the harness sends keys and mouse events, and control
// lines on standard input call the framework's window, menu, dialog and opener operations from a
// thread other than the main one. Everything it sees goes to its JSON-lines log.

#include <nlohmann/json.hpp>
#include <string>

#include "framework/app.h"
#include "framework/error.h"
#include "framework/menu.h"
#include "framework/webview_window.h"

namespace e2e {

inline constexpr std::string_view START_SCHEME = "e2e-start";

struct Settings {
  std::string hosted;  // the fixture's hosted page
};

const Settings& settings();

// Builds an app window like the shell's window factory does; `options` may name title_bar
// ("visible", "transparent", "overlay"), hidden_title, width, height, min_width, min_height, x, y,
// visible, focused, devtools, drag_drop and traffic_light ([x, y]).
framework::Result<framework::WebviewWindow> build_app_window(const framework::App& app,
                                                             const std::string& label,
                                                             const std::string& url,
                                                             const nlohmann::json& options);

// Puts a view of the test's frame class behind the window's web view and insets the web view by
// 6 points on the right, top and bottom (none in full screen), as the shell's frame does.
void install_frame(const framework::native::WebviewObjects& objects, bool fullscreen);
void layout_in_frame(const framework::native::View& webview, bool fullscreen);

// The menu item the control lines change.
struct MenuItems {
  framework::MenuItem check;
};

// Reads control lines from standard input until it closes; each answer is a "control_result"
// record with the line's "id".
void serve_control_lines(framework::App app);

}  // namespace e2e
