#pragma once
// The system side of the plugins on GTK: the default browser through xdg-open, desktop
// notifications through libnotify, and message dialogs as GTK dialogs.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/plugins/dialog.h"
#include "framework/plugins/notification.h"
#include "framework/plugins/opener.h"

namespace framework::backend_gtk {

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

}  // namespace framework::backend_gtk
