#pragma once
// A plugin: a named extension that the application builder takes. It is initialised when the
// application is built, sees every window and window event, answers the page commands addressed
// to it ("plugin:<name>|<command>") and is told when the application exits. Its state for
// application code lives in managed state, looked up by type.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/command.h"
#include "framework/error.h"
#include "framework/plugin_services.h"
#include "framework/window_event.h"

namespace framework {

class App;
class WebviewWindow;

// What a page may ask for through the web's own APIs rather than the command bridge.
enum class WebPermission : std::uint8_t { notifications };

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string_view name() const = 0;

  // `settings`: this plugin's entry of the context's plugin settings, null when there is none.
  virtual Result<void> initialize(const App& app, const nlohmann::json& settings,
                                  const PluginServices& services) {
    static_cast<void>(app);
    static_cast<void>(settings);
    static_cast<void>(services);
    return {};
  }
  virtual void on_window_created(const WebviewWindow& window) { static_cast<void>(window); }
  virtual void on_window_event(const WebviewWindow& window, const WindowEvent& event) {
    static_cast<void>(window);
    static_cast<void>(event);
  }
  virtual void on_exit(const App& app) { static_cast<void>(app); }
  // `invoke.command()` is the command's own name, without the "plugin:<name>|" prefix.
  virtual CommandOutcome handle_command(const Invoke& invoke) {
    static_cast<void>(invoke);
    return not_handled;
  }
  // The command of this plugin (its own name, as in `handle_command`) whose grant a page needs for
  // `permission`: one set of capabilities then governs the page's command and the web's road.
  // None: this plugin has no say in it.
  virtual std::optional<std::string> command_for(WebPermission permission) const {
    static_cast<void>(permission);
    return std::nullopt;
  }
};

// Names the framework keeps for its own command groups; a plugin with one of them is refused.
bool is_reserved_plugin_name(std::string_view name);

}  // namespace framework
