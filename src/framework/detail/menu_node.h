#pragma once
// One entry of the menu model: the framework's truth about menus, mirrored by the backend.
// Handles share nodes; text, enabled state and children change only on the main thread but may
// be read from any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/menu_types.h"

namespace framework::detail {

class AppCore;

struct MenuNode {
  MenuNode(MenuNodeInfo info, std::weak_ptr<AppCore> app)
      : info(std::move(info)), app(std::move(app)) {}

  // Fixed at creation; `text` and `enabled` in it are the initial values.
  const MenuNodeInfo info;
  // Weak: managed state holding an item handle must not keep the application alive.
  const std::weak_ptr<AppCore> app;

  mutable std::mutex mutex;
  std::optional<std::string> text = info.text;
  bool enabled = info.enabled;
  std::vector<std::shared_ptr<MenuNode>> children;
};

}  // namespace framework::detail
