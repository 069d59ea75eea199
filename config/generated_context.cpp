#include "config/generated_context.h"

#include <cstring>
#include <memory>

#include "config/app_identity.h"
#include "config/page_permissions.h"
#include "config/plugin_settings.h"
#include "embedded/window_icon_rgba.h"
#include "framework/acl/access_table.h"
#include "framework/acl/runtime_authority.h"
#include "support/panic.h"

namespace quelmor_desktop {
namespace {

constexpr std::uint32_t ICON_SIDE = 32;

framework::Icon window_icon() {
  const std::string_view bytes = embedded::window_icon_rgba();
  if (bytes.size() != std::size_t{ICON_SIDE} * ICON_SIDE * 4) {
    support::panic("the default window icon is not 32x32 RGBA pixels");
  }
  framework::Icon icon{ICON_SIDE, ICON_SIDE, std::vector<std::uint8_t>(bytes.size())};
  std::memcpy(icon.rgba.data(), bytes.data(), bytes.size());
  return icon;
}

}  // namespace

ApplicationContext generated_context(EmbeddedAssets assets, support::Url hosted) {
  ApplicationContext context;
  framework::Context& framework = context.framework;
  framework.product_name = identity::product_name();
  framework.identifier = identity::identifier();

  context.app.capabilities.push_back(hosted_notifications(hosted.href()));
  context.frontend = std::move(hosted);

  context.packaging = packaging_settings();
  framework.plugin_settings = plugin_settings();

  auto version = support::parse_version(identity::version());
  if (!version) support::panic("the version of the build does not parse");
  framework.package.version = std::move(*version);

  auto resolved = framework::acl::resolve(context_manifests(), context.app.capabilities);
  if (!resolved) support::panic(resolved.error().message());
  framework.authority = std::make_shared<framework::acl::RuntimeAuthority>(std::move(*resolved));

  framework.package.name = identity::product_name();
  framework.package.authors = "";
  framework.package.description = "quelmor desktop application";
  framework.package.package_name = "quelmor-desktop";
  framework.default_window_icon = window_icon();
  context.assets = std::move(assets);
  return context;
}

}  // namespace quelmor_desktop
