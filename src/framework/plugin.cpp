#include "framework/plugin.h"

#include <array>

namespace framework {

bool is_reserved_plugin_name(std::string_view name) {
  // The framework's own command groups, present and to come, answer under these names.
  static constexpr std::array<std::string_view, 10> reserved = {
      "core", "window", "webview", "app", "event", "menu", "path", "image", "resources", "tray"};
  for (const std::string_view taken : reserved) {
    if (name == taken) return true;
  }
  return false;
}

}  // namespace framework
