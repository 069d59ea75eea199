#pragma once
// The update flow's managed state: whether a check runs, and the menu item it speaks through.

#include <atomic>
#include <memory>

#include "framework/menu.h"

namespace quelmor_desktop::updater {

// Set by compare-and-swap when a check starts and cleared when it ends, so one check runs at a
// time. Held through a pointer: managed state is copied into the registry.
struct UpdateState {
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
};

// A second handle to the menu item "check-updates".
struct UpdateMenu {
  framework::MenuItem item;
};

}  // namespace quelmor_desktop::updater
