#pragma once
// The view behind the web view of every app window. The web view is inset so that a strip of this
// view stays uncovered on the right, at the top and at the bottom; a press in a strip moves the
// window and a double click zooms it. The view draws nothing, so the strips show the window's
// background colour. In full screen the web view covers everything again.

#include <optional>
#include <string>
#include <string_view>

#include "framework/native_view.h"

namespace quelmor_desktop::macos_frame {

inline constexpr std::string_view LOG_TARGET = "quelmor_desktop::macos_frame";

// The strip width outside full screen; none in full screen.
inline constexpr double FRAME_INSET = 6.0;

// What each frame view keeps: the press of a double click, in window coordinates, until its
// release (or the next press).
struct WindowFrameIvars {
  std::optional<framework::native::Point> pending_double_click;
};

// The class name: module path, type name and package version in one string,
// "quelmor_desktop::macos_frame::QuelmorWindowFrame0.1.4" for version 0.1.4. On GTK the class is
// a GObject type registered at run time; GType names allow only letters, digits and "_-+", so the
// backend spells this one
// "FrameworkView_quelmor_desktop-3a-3amacos_frame-3a-3aQuelmorWindowFrame0-2e1-2e4" (every other
// byte as "-" and its two hex digits).
std::string window_frame_class_name();

// The frame class, registered with the views' backend on first use. A class of the same name that
// is there already is used as it is. A class that cannot be registered, or that keeps no
// per-view state, stops the program.
framework::native::ViewClass register_window_frame_class(framework::native::NativeViews& views);

// Puts a frame view behind the web view and insets the web view (the window is built outside full
// screen). A web view without a superview gets no frame: "window_frame_parent_unavailable".
void install_window_frame(const framework::native::WebviewObjects& objects);

// The web view's frame inside its superview: inset on the right, top and bottom, never negative.
framework::native::Rect webview_frame_in(const framework::native::Rect& bounds, bool fullscreen);
// Applies webview_frame_in to the web view; does nothing without a superview.
void layout_webview_in_frame(const framework::native::View& webview, bool fullscreen);

}  // namespace quelmor_desktop::macos_frame
