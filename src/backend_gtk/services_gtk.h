#pragma once
// The toolkit's side of the plugins: desktop notifications through the notification server on
// the session bus, message dialogs as GTK dialogs.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/plugins/dialog.h"
#include "framework/plugins/notification.h"

namespace framework::backend_gtk {

class Backend;
struct AppWindow;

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

}  // namespace framework::backend_gtk
