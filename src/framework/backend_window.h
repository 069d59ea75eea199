#pragma once
// One window as a backend built it: the window operations of the framework act on it directly.
// The backend owns it from create_window until the window is destroyed; the framework reaches it
// by id through Backend, which looks it up once and checks the thread before any operation.

#include <optional>
#include <string>
#include <string_view>

#include "framework/error.h"
#include "framework/geometry.h"
#include "framework/native_view.h"
#include "framework/window_options.h"

namespace framework {

class BackendWindow {
 public:
  virtual ~BackendWindow() = default;

  virtual Result<void> show() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> destroy() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<std::string> current_url() = 0;
  virtual Result<void> eval(std::string_view script) = 0;
  virtual Result<void> navigate(std::string_view url) = 0;
  // Whether the page's engine answers (a page in an endless script does not).
  virtual Result<bool> is_responsive() = 0;
  // Loads the current page again; a page that does not answer gets a fresh engine process.
  virtual Result<void> reload() = 0;
  virtual Result<void> open_devtools() = 0;
  virtual Result<void> close_devtools() = 0;
  virtual Result<bool> is_devtools_open() = 0;
  virtual Result<native::WebviewObjects> native_webview() = 0;

  virtual Result<void> start_dragging() = 0;
  virtual Result<void> toggle_maximize() = 0;
  virtual Result<void> set_background_color(std::optional<Color> color) = 0;
  virtual Result<void> set_theme(std::optional<Theme> theme) = 0;
};

}  // namespace framework
