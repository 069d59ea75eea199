#pragma once
// The system side of the plugins on GTK: the default browser through xdg-open, desktop
// notifications through libnotify, message dialogs as GTK dialogs and the window-state file.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend_gtk/window_state_file.h"
#include "framework/plugins/dialog.h"
#include "framework/plugins/notification.h"
#include "framework/plugins/opener.h"
#include "framework/plugins/window_state.h"

namespace framework::gtk {

class Backend;
struct AppWindow;

// Starts `xdg-open` with the URL as its one argument (no shell in between) and waits for it:
// xdg-open returns once the handler has taken the URL, and reports failure in its exit status,
// which is what "opened" means here. Callable from any thread.
class XdgOpenLauncher final : public plugins::opener::UrlLauncher {
 public:
  // `own_variables`: environment variables this process set for itself, kept from the launcher
  // and the browser it starts.
  explicit XdgOpenLauncher(std::vector<std::string> own_variables = {})
      : own_variables_(std::move(own_variables)) {}
  Result<void> open_url(std::string_view url) override;

 private:
  std::vector<std::string> own_variables_;
};

// Without a notification daemon on the session bus libnotify fails at once; that failure is
// the result.
class LibnotifyNotifier final : public plugins::notification::Notifier {
 public:
  explicit LibnotifyNotifier(std::string application_name)
      : application_name_(std::move(application_name)) {}
  Result<void> show(const plugins::notification::Notification& notification) override;

 private:
  std::string application_name_;
  bool initialised_ = false;
};

class DialogHost final : public plugins::dialog::DialogHost {
 public:
  explicit DialogHost(std::string product_name) : product_name_(std::move(product_name)) {}
  Result<void> show_message(const plugins::dialog::MessageDialogOptions& options,
                            plugins::dialog::DialogAnswer answer) override;

 private:
  std::string product_name_;
};

// Keeps the file's content in memory after the first read and writes the whole file on every
// save, under $XDG_CONFIG_HOME/<application id>/<file name>.
class FileWindowStateStore final : public plugins::window_state::WindowStateStore {
 public:
  explicit FileWindowStateStore(Backend& backend) : backend_(&backend) {}
  Result<void> restore(const WebviewWindow& window, plugins::window_state::StateFlags flags,
                       std::string_view file_name) override;
  Result<void> save(const WebviewWindow& window, plugins::window_state::StateFlags flags,
                    std::string_view file_name) override;

 private:
  // The window's toolkit side and the file of states it is kept in (read once, then cached).
  struct Entry {
    AppWindow* window = nullptr;
    SavedWindowStates* states = nullptr;
    std::filesystem::path path;
  };
  Result<Entry> entry(const WebviewWindow& window, std::string_view file_name);

  Backend* backend_;
  std::map<std::filesystem::path, SavedWindowStates> files_;
};

}  // namespace framework::gtk
