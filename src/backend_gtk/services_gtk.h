#pragma once
// The system side of the plugins on GTK: the default browser through xdg-open, desktop
// notifications through the notification server on the session bus, message dialogs as GTK dialogs
// and the window-state file.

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

// Opens URLs through `xdg-open`, started with the URL as its one argument (no shell in between)
// and never waited for on the loop: its exit is watched by GLib. GIO's default-handler launch is
// not used because it reports success before the handler runs (and so loses "no browser"), needs a
// registered desktop handler where xdg-open also falls back to $BROWSER and the usual browsers,
// and cannot be told apart from a handler that exits at once. Without a recognised desktop
// xdg-open runs the browser itself and waits for it, so a launcher still running after
// STARTED_AFTER is taken as a browser that started; an exit before that decides by its status.
class XdgOpenLauncher final : public plugins::opener::UrlLauncher {
 public:
  static constexpr unsigned STARTED_AFTER_MS = 3000;

  // `own_variables`: environment variables this process set for itself, kept from the launcher
  // and the browser it starts.
  explicit XdgOpenLauncher(std::vector<std::string> own_variables = {})
      : own_variables_(std::move(own_variables)) {}
  void open_url(std::string_view url, plugins::opener::OpenAnswer answer) override;

 private:
  std::vector<std::string> own_variables_;
};

// Plugin notifications through the notification server, answered when the server has taken the
// notification (or failed to); without a server on the session bus that is a failure.
class BusNotifier final : public plugins::notification::Notifier {
 public:
  explicit BusNotifier(std::string application_name)
      : application_name_(std::move(application_name)) {}
  void show(const plugins::notification::Notification& notification,
            plugins::notification::ShowAnswer answer) override;

 private:
  std::string application_name_;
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
