#pragma once
// The events of the application's life that the run-event handler receives, in this order:
// Ready once, then any others, then ExitRequested and Exit (the last one).

#include <optional>
#include <string>
#include <variant>

#include "framework/window_event.h"

namespace framework {

struct RunEvent {
  // The event loop runs; the setup hook has just returned.
  struct Ready {};
  // The loop is about to end; `code` is set when the exit was asked for with a status.
  struct ExitRequested {
    std::optional<int> code;
  };
  struct Exit {};
  // The platform asks the running application to come forward again (a second launch).
  struct Reopen {
    bool has_visible_windows = false;
  };
  struct WindowEvent {
    std::string label;
    framework::WindowEvent event;
  };

  using Variant = std::variant<Ready, ExitRequested, Exit, Reopen, WindowEvent>;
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
