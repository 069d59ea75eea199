/*
 * AppBuilder gathers what the application contributes into one AppParts, and build() moves that
 * into a new AppCore, leaving the builder empty. build then runs in a fixed order: it attaches the
 * backend, initialises each plugin with its own settings, and installs the default menu. A failure
 * at any step returns at once, and the remaining steps do not run.
 */
#include "framework/app_builder.h"

#include <fmt/format.h>

#include "framework/backend.h"
#include "framework/detail/app_core.h"
#include "framework/detail/default_menu.h"
#include "support/panic.h"

namespace framework {

AppBuilder::AppBuilder() : parts_(std::make_unique<detail::AppParts>()) {
  auto key = draw_bridge_key();
  // The bridge cannot work without its key, so a failure stops the program instead of giving back
  // a half-made builder.
  if (!key) support::fatal_stop("failed to draw random bytes for the command bridge", key.error());
  parts_->bridge_key = std::move(*key);
}

AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;
AppBuilder::~AppBuilder() = default;

void AppBuilder::insert_state(std::type_index type, std::shared_ptr<void> value) {
  // Duplicate types are handled by the state registry.
  parts_->state->insert(type, std::move(value));
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  parts_->command_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::register_asynchronous_uri_scheme_protocol(std::string scheme,
                                                                  UriSchemeHandler handler) {
  parts_->uri_schemes.insert_or_assign(std::move(scheme), std::move(handler));
  return *this;
}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  // The name is checked before the plugin is stored, so a reserved name never reaches the parts.
  if (is_reserved_plugin_name(plugin->name())) {
    support::fatal_stop("plugin refused",
                        fmt::format("the name `{}` is reserved by the framework", plugin->name()));
  }
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::on_menu_event(MenuEventHandler handler) {
  parts_->menu_handler = std::move(handler);
  return *this;
}

Result<App> AppBuilder::build(Context context, std::shared_ptr<Backend> backend,
                              const PluginServices& platform_services) && {
  // This check runs before parts_ is touched, so a call on the wrong thread consumes nothing.
  if (!backend->is_main_thread()) {
    return fail(ErrorKind::wrong_thread, "the application must be built on the main thread");
  }
  BackendConfig config{context.product_name, parts_->bridge_key, {}, context.default_window_icon};
  // Scheme names and settings are copied out here because the next lines move parts_ and context
  // into the core.
  for (const auto& [scheme, handler] : parts_->uri_schemes) config.uri_schemes.push_back(scheme);
  const nlohmann::json settings = context.plugin_settings;

  auto core = std::make_shared<detail::AppCore>(backend, std::move(context), std::move(*parts_));
  // The parts now belong to the core; resetting leaves the builder holding nothing.
  parts_.reset();
  App app(core);
  // The backend is attached before any plugin initialises, so plugins already find a working
  // backend. From here on, an error leaves the builder consumed.
  TRY(backend->attach(core->events(), std::move(config)));
  const PluginServices services =
      with_platform_services(backend->plugin_services(), platform_services);
  const nlohmann::json no_settings;
  for (const auto& plugin : core->plugins()) {
    // A plugin gets a null JSON value when settings is not an object or has no entry under its
    // name.
    const nlohmann::json* plugin_settings = &no_settings;
    if (settings.is_object()) {
      if (const auto entry = settings.find(plugin->name()); entry != settings.end()) {
        plugin_settings = &*entry;
      }
    }
    // The first plugin that fails ends build; plugins after it are never initialised.
    TRY(plugin->initialize(app, *plugin_settings, services));
  }
  auto menu = TRY(detail::build_default_menu(app));
  // The default menu is installed last, after every plugin has initialised.
  TRY(app.set_menu(menu));
  return app;
}

}  // namespace framework
