#pragma once
// The window-state plugin's store on GTK: applies kept states to the toolkit's windows and reads
// them off again. Where the states are kept is the StateFile's business (the platform's).

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/plugins/window_state.h"

namespace framework::backend_gtk {

class Backend;
struct AppWindow;

// Keeps each file's states in memory after the first read and writes them as a whole on every
// save.
class AppWindowStateStore final : public plugins::window_state::WindowStateStore {
 public:
  AppWindowStateStore(Backend& backend, std::shared_ptr<plugins::window_state::StateFile> file)
      : backend_(&backend), file_(std::move(file)) {}
  Result<void> restore(const WebviewWindow& window, plugins::window_state::StateFlags flags,
                       std::string_view file_name) override;
  Result<void> save(const WebviewWindow& window, plugins::window_state::StateFlags flags,
                    std::string_view file_name) override;

 private:
  // The window's toolkit side and the states of the file it is kept in (read once, then cached).
  struct Entry {
    AppWindow* window = nullptr;
    plugins::window_state::SavedWindowStates* states = nullptr;
    std::string file_name;
  };
  Result<Entry> entry(const WebviewWindow& window, std::string_view file_name);

  Backend* backend_;
  std::shared_ptr<plugins::window_state::StateFile> file_;
  std::map<std::string, plugins::window_state::SavedWindowStates, std::less<>> files_;
};

}  // namespace framework::backend_gtk
