/*
 * Builds the two permission capabilities for the shell's page scripts, both scoped by app_pages to
 * the hosted origin and the start page in "main" and "window-*" windows, and runs the setup hook.
 * setup_app adds both capabilities, installs the menu, opens "main" at the hosted URL and starts
 * an automatic update check. Through TRY it returns at the first failing step, so later steps do
 * not run.
 */
#include "main/setup.h"

#include "framework/acl/runtime_authority.h"
#include "main/app_menu.h"
#include "main/desktop_config.h"
#include "main/window_factory.h"
#include "start_page/start_page_url.h"
#include "updater/update_check.h"

namespace quelmor_desktop {
namespace {

// Every path of the hosted origin, and the start page with any query.
framework::acl::CapabilityBuilder app_pages(std::string identifier) {
  framework::acl::CapabilityBuilder builder(std::move(identifier));
  builder.remote(hosted_url().origin().serialize() + "/*")
      .remote(std::string(START_PAGE_BASE) + "*")
      .window("main")
      .window("window-*");
  return builder;
}

}  // namespace

framework::acl::Capability desktop_diagnostics_capability() {
  return app_pages("desktop-diagnostics")
      .permission("core:webview:allow-internal-toggle-devtools")
      .permission("allow-record-diagnostic")
      .build();
}

framework::acl::Capability macos_window_chrome_capability() {
  return app_pages("macos-window-chrome")
      .permission("core:window:allow-start-dragging")
      .permission("core:window:allow-set-background-color")
      .permission("core:window:allow-set-theme")
      .permission("core:window:allow-internal-toggle-maximize")
      .build();
}

framework::Result<void> setup_app(const framework::App& app) {
  // The capabilities are added before "main" is created, so they are in place when its first page
  // loads.
  TRY(framework::acl::add_capability(app, desktop_diagnostics_capability()));
  TRY(framework::acl::add_capability(app, macos_window_chrome_capability()));
  auto menu = TRY(build_app_menu(app));
  TRY(app.set_menu(menu));
  TRY(create_app_window(app, "main", hosted_url()));
  // The update check runs only if every earlier step succeeded.
  updater::start_update_check(app, /*manual=*/false);
  return {};
}

}  // namespace quelmor_desktop
