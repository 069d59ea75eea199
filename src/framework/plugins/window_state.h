#pragma once
// The window-state plugin: restores a window's saved geometry and state when the window is
// created, and saves them whenever they change, for the windows its label filter keeps. What is
// saved is chosen by the state flags; where and how is the WindowStateStore's business.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

// One window's kept state. Every member is optional, since the state flags choose what is saved.
// Sizes and positions are logical (what builders take).
struct SavedWindowState {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<int> x;
  std::optional<int> y;
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
  std::optional<bool> visible;
  std::optional<bool> decorated;
  friend bool operator==(const SavedWindowState&, const SavedWindowState&) = default;
};

// The kept states of one file, by window label.
using SavedWindowStates = std::map<std::string, SavedWindowState, std::less<>>;

// Where the states are kept between runs: the platform's side of a WindowStateStore, which
// applies them to the toolkit's windows. Called on the main thread.
class StateFile {
 public:
  virtual ~StateFile() = default;
  // Missing: no states.
  virtual Result<SavedWindowStates> read(std::string_view file_name) = 0;
  // Replaces the file as a whole.
  virtual Result<void> write(std::string_view file_name, const SavedWindowStates& states) = 0;
};

// The toolkit's side; called on the main thread.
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
