#include "framework/acl/framework_manifests.h"

#include "framework/detail/core_commands.h"
#include "framework/plugins/notification.h"

namespace framework::acl {
namespace {

void add(Manifests& manifests, Manifest manifest) {
  std::string name = manifest.name;
  manifests.insert_or_assign(std::move(name), std::move(manifest));
}

}  // namespace

Manifests framework_manifests() {
  Manifests manifests;
  add(manifests, manifest_from_commands("core:window", command_names(detail::window_commands()),
                                        std::nullopt));
  add(manifests, manifest_from_commands("core:webview", command_names(detail::webview_commands()),
                                        std::nullopt));
  const auto notification = plugins::notification::command_names();
  add(manifests, manifest_from_commands("notification", notification, notification));
  return manifests;
}

}  // namespace framework::acl
