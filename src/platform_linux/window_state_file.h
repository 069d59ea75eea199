#pragma once
// The window-state file: one JSON object per window label with the state the window-state
// plugin keeps. Every member of an entry is optional, since the state flags choose what is saved:
//   {"main": {"width": 1440, "height": 960, "x": 40, "y": 30, "maximized": false,
//             "fullscreen": false, "visible": true, "decorated": true}}

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/error.h"
#include "framework/plugins/window_state.h"

namespace framework::platform_linux {

using plugins::window_state::SavedWindowState;
using plugins::window_state::SavedWindowStates;

// $XDG_CONFIG_HOME/<application id>, or ~/.config/<application id> when the variable is unset
// or not an absolute path (as the XDG base directory rules say). An error when neither it nor
// HOME is usable.
Result<std::filesystem::path> window_state_directory(std::string_view application_id);

// Far more than the states of any number of windows a person keeps open.
inline constexpr std::size_t MAX_WINDOW_STATE_FILE_BYTES = 1 << 20;

// A missing file reads as no states; a file that is not such an object, or is larger than
// MAX_WINDOW_STATE_FILE_BYTES, is an error. Coordinates outside int count as absent.
Result<SavedWindowStates> read_window_states(const std::filesystem::path& file);

// Replaces the file as a whole (written beside it, then renamed over it), creating its folder.
Result<void> write_window_states(const std::filesystem::path& file,
                                 const SavedWindowStates& states);

// The window-state files of the application `application_id`, in window_state_directory.
class XdgStateFile final : public plugins::window_state::StateFile {
 public:
  explicit XdgStateFile(std::string application_id) : application_id_(std::move(application_id)) {}
  Result<SavedWindowStates> read(std::string_view file_name) override;
  Result<void> write(std::string_view file_name, const SavedWindowStates& states) override;

 private:
  std::string application_id_;
};

}  // namespace framework::platform_linux
