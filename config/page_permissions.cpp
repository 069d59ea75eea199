#include "config/page_permissions.h"

#include <array>
#include <string>

#include "framework/acl/framework_manifests.h"

namespace quelmor_desktop {

framework::acl::Manifest app_manifest() {
  constexpr std::array<std::string_view, 1> COMMANDS = {"record_diagnostic"};
  return framework::acl::manifest_from_commands(std::string(framework::acl::APP_MANIFEST), COMMANDS,
                                                std::nullopt);
}

framework::acl::Manifests context_manifests() {
  framework::acl::Manifests manifests = framework::acl::framework_manifests();
  framework::acl::Manifest app = app_manifest();
  std::string name = app.name;
  manifests.insert_or_assign(std::move(name), std::move(app));
  return manifests;
}

framework::acl::Capability hosted_notifications(std::string_view hosted_url) {
  return framework::acl::CapabilityBuilder("hosted-notifications")
      .remote(std::string(hosted_url) + "*")
      .window("*")
      .permission("notification:allow-notify")
      .permission("notification:allow-is-permission-granted")
      .permission("notification:allow-request-permission")
      .build();
}

}  // namespace quelmor_desktop
