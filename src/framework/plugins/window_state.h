#pragma once
// The window-state plugin: restores a window's saved geometry and state when the window is
// created, and saves them whenever they change, for the windows its label filter keeps. What is
// saved is chosen by the state flags; where and how is the WindowStateStore's business.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/error.h"
#include "framework/plugin.h"

namespace framework {
class WebviewWindow;
}

namespace framework::plugins::window_state {

enum class StateFlags : std::uint32_t {
  size = 1 << 0,
  position = 1 << 1,
  maximized = 1 << 2,
  visible = 1 << 3,
  decorations = 1 << 4,
  fullscreen = 1 << 5,
};

constexpr StateFlags operator|(StateFlags a, StateFlags b) {
  return static_cast<StateFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool has_flag(StateFlags flags, StateFlags flag) {
  return (static_cast<std::uint32_t>(flags) & static_cast<std::uint32_t>(flag)) != 0;
}

inline constexpr StateFlags ALL_FLAGS = StateFlags::size | StateFlags::position |
                                        StateFlags::maximized | StateFlags::visible |
                                        StateFlags::decorations | StateFlags::fullscreen;

inline constexpr std::string_view DEFAULT_FILE_NAME = ".window-state.json";

// The system side; called on the main thread.
class WindowStateStore {
 public:
  virtual ~WindowStateStore() = default;
  // Applies the saved state of the window's label, if any, to the window.
  virtual Result<void> restore(const WebviewWindow& window, StateFlags flags,
                               std::string_view file_name) = 0;
  // Records the window's current state under its label.
  virtual Result<void> save(const WebviewWindow& window, StateFlags flags,
                            std::string_view file_name) = 0;
};

// Asked once per window, with its label, when the window is created; false: the window is neither
// restored nor tracked.
using LabelFilter = std::function<bool(std::string_view label)>;

class Builder {
 public:
  Builder& with_state_flags(StateFlags flags);
  Builder& with_filename(std::string file_name);
  Builder& with_filter(LabelFilter filter);
  std::unique_ptr<Plugin> build();

 private:
  StateFlags flags_ = ALL_FLAGS;
  std::string file_name_{DEFAULT_FILE_NAME};
  LabelFilter filter_;
};

}  // namespace framework::plugins::window_state
