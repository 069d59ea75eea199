#pragma once
// A page asked for a new window (window.open, a link with a target). The new-window hook answers
// with a window it built for the request, or denies it; the engine never opens one by itself.

#include <optional>
#include <utility>

#include "framework/geometry.h"
#include "framework/ids.h"
#include "framework/webview_window.h"

namespace framework {

struct NewWindowFeatures {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  // The requesting web view; a window built with these features shares its configuration.
  WindowId opener = 0;
};

class NewWindowResponse {
 public:
  static NewWindowResponse create(WebviewWindow window) {
    return NewWindowResponse(std::move(window));
  }
  static NewWindowResponse deny() { return NewWindowResponse(std::nullopt); }

  const std::optional<WebviewWindow>& window() const { return window_; }

 private:
  explicit NewWindowResponse(std::optional<WebviewWindow> window) : window_(std::move(window)) {}

  std::optional<WebviewWindow> window_;
};

}  // namespace framework
