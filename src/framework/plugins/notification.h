#pragma once
// The notification plugin: desktop notifications for pages, through the page commands
// "plugin:notification|notify" ({"options": {"title", "body"?}}), "is_permission_granted" and
// "request_permission". Desktop notifications need no grant from the user here, so permission is
// always granted.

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

// The system side; called on the main thread.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Result<void> show(const Notification& notification) = 0;
};

std::unique_ptr<Plugin> init();

// The plugin's page commands, in the order of its table (its manifest is made from them).
std::vector<std::string_view> command_names();

}  // namespace framework::plugins::notification
