#pragma once
// What happens to a window, as its listeners and the run-event handler see it.

#include <string>
#include <variant>
#include <vector>

#include "framework/geometry.h"

namespace framework {

struct WindowEvent {
  struct Resized {
    PhysicalSize size;
  };
  struct Moved {
    PhysicalPosition position;
  };
  // The user asked to close the window; the framework destroys it after the listeners ran.
  struct CloseRequested {};
  // The window is gone and its label free again.
  struct Destroyed {};
  struct Focused {
    bool focused = false;
  };
  struct ScaleFactorChanged {
    double scale_factor = 1;
    PhysicalSize new_inner_size;
  };
  struct ThemeChanged {
    Theme theme = Theme::light;
  };
  // The window went into or out of full screen. Not every change resizes the window: a
  // maximised window on a screen without panels has the screen's size already.
  struct FullscreenChanged {
    bool fullscreen = false;
  };
  struct DragDrop {
    enum class Phase { enter, over, drop, leave };
    Phase phase = Phase::enter;
    std::vector<std::string> paths;  // empty for over and leave
    PhysicalPosition position;
  };

  using Variant = std::variant<Resized, Moved, CloseRequested, Destroyed, Focused,
                               ScaleFactorChanged, ThemeChanged, DragDrop, FullscreenChanged>;
  Variant value;

  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
};

}  // namespace framework
