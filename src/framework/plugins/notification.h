#pragma once
// The notification plugin: desktop notifications for pages, through the page commands
// "plugin:notification|notify" ({"options": {"title", "body"?}}), "is_permission_granted" and
// "request_permission". Desktop notifications need no grant from the user here, so permission is
// always granted. `notify` is answered when the desktop has taken the notification (or refused
// it), never by waiting on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/error.h"
#include "framework/plugin.h"

namespace framework::plugins::notification {

struct Notification {
  std::string title;
  std::optional<std::string> body;
};

// How a show ended: success once the desktop has taken the notification.
using ShowAnswer = std::move_only_function<void(Result<void>)>;

// The system side; called on the main thread. Hands the notification to the desktop without
// waiting for it and calls `answer` exactly once, on the main thread (possibly before returning).
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void show(const Notification& notification, ShowAnswer answer) = 0;
};

std::unique_ptr<Plugin> init();

// The plugin's page commands, in the order of its table (its manifest is made from them).
std::vector<std::string_view> command_names();

}  // namespace framework::plugins::notification
