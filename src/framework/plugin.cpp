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

PluginServices with_platform_services(PluginServices backend, const PluginServices& platform) {
  const auto take = [](auto& kept, const auto& given) {
    if (given) kept = given;
  };
  take(backend.url_launcher, platform.url_launcher);
  take(backend.notifier, platform.notifier);
  take(backend.dialog_host, platform.dialog_host);
  take(backend.update_client, platform.update_client);
  take(backend.window_state_store, platform.window_state_store);
  return backend;
}

}  // namespace framework
