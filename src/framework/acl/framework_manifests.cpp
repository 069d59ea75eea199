#include "framework/acl/framework_manifests.h"

#include <array>

namespace framework::acl {
namespace {

constexpr std::array<std::string_view, 4> WINDOW_COMMANDS = {
    "start_dragging", "internal_toggle_maximize", "set_background_color", "set_theme"};
constexpr std::array<std::string_view, 1> WEBVIEW_COMMANDS = {"internal_toggle_devtools"};
constexpr std::array<std::string_view, 3> NOTIFICATION_COMMANDS = {"is_permission_granted",
                                                                   "request_permission", "notify"};

void add(Manifests& manifests, Manifest manifest) {
  std::string name = manifest.name;
  manifests.insert_or_assign(std::move(name), std::move(manifest));
}

}  // namespace

Manifests framework_manifests() {
  Manifests manifests;
  add(manifests, manifest_from_commands("core:window", WINDOW_COMMANDS, std::nullopt));
  add(manifests, manifest_from_commands("core:webview", WEBVIEW_COMMANDS, std::nullopt));
  add(manifests,
      manifest_from_commands("notification", NOTIFICATION_COMMANDS, NOTIFICATION_COMMANDS));
  return manifests;
}

}  // namespace framework::acl
