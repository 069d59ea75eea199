#pragma once
// The application context: everything about the application fixed when the program is built.
// Start-up makes it once, on a thread of its own, and builds the application from `framework`;
// the rest is read by packaging or kept for whoever inspects the build.
//
// The authority in `framework.authority` is a framework::acl::RuntimeAuthority holding the
// manifests and the table resolved from `app.capabilities`; the setup hook adds its capabilities
// to it through framework::acl::add_capability.

#include <vector>

#include "config/embedded_assets.h"
#include "config/packaging_settings.h"
#include "framework/acl/capability.h"
#include "framework/context.h"
#include "support/url.h"

namespace quelmor_desktop {

// No windows, content security policy or tray icon are configured: the shell makes every window
// itself, and pages reach commands only through the command bridge.
struct AppSettings {
  std::vector<framework::acl::Capability> capabilities;
};

struct ApplicationContext {
  // Identity, package information, plugin settings, default window icon and authority.
  framework::Context framework;
  // The remote frontend: the hosted URL. There are no development settings.
  support::Url frontend;
  AppSettings app;
  PackagingSettings packaging;
  EmbeddedAssets assets;
};

// `hosted` is the hosted URL as the desktop configuration names it. A built-in value that does
// not parse or resolve is a panic: it only happens with a broken build.
ApplicationContext generated_context(EmbeddedAssets assets, support::Url hosted);

}  // namespace quelmor_desktop
