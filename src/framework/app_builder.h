#pragma once
// Collects what the application contributes (state, handlers, schemes, plugins, hooks) and builds
// the application from its context on a backend.

#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "framework/app.h"
#include "framework/app_hooks.h"
#include "framework/command.h"
#include "framework/context.h"
#include "framework/plugin.h"
#include "framework/plugin_services.h"
#include "framework/uri_scheme.h"

namespace framework {

class Backend;

namespace detail {
struct AppParts;
}

class AppBuilder {
 public:
  // Draws the command bridge's per-run key; a system that refuses random bytes stops the program.
  AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;
  ~AppBuilder();

  template <typename T>
  AppBuilder& manage(T value) {
    insert_state(typeid(T), std::make_shared<T>(std::move(value)));
    return *this;
  }
  // The handler of the application's own page commands.
  AppBuilder& invoke_handler(CommandHandler handler);
  // Serves `scheme` with `handler`, which may answer later from any thread; a later registration
  // of the same scheme replaces this one.
  AppBuilder& register_asynchronous_uri_scheme_protocol(std::string scheme,
                                                        UriSchemeHandler handler);
  // A plugin with a name the framework keeps for itself stops the program.
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  // Called once on the main thread when the loop is ready; an error stops the program.
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_menu_event(MenuEventHandler handler);

  // Main thread. Attaches the backend, initialises the plugins in the order added, with the
  // backend's services and the platform's beside them (with_platform_services), and installs the
  // framework's default application menu.
  Result<App> build(Context context, std::shared_ptr<Backend> backend,
                    const PluginServices& platform_services = {}) &&;

 private:
  void insert_state(std::type_index type, std::shared_ptr<void> value);

  std::unique_ptr<detail::AppParts> parts_;
};

}  // namespace framework
