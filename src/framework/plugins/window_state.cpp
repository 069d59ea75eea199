#include "framework/plugins/window_state.h"

#include <set>

#include "framework/app.h"
#include "framework/log_targets.h"
#include "framework/webview_window.h"
#include "support/log.h"

namespace framework::plugins::window_state {
namespace {

constexpr std::string_view LOG_TARGET = WINDOW_STATE_TARGET;

class WindowStatePlugin final : public Plugin {
 public:
  WindowStatePlugin(StateFlags flags, std::string file_name, LabelFilter filter)
      : flags_(flags), file_name_(std::move(file_name)), filter_(std::move(filter)) {}

  std::string_view name() const override { return "window-state"; }

  Result<void> initialize(const App&, const nlohmann::json&,
                          const PluginServices& services) override {
    if (!services.window_state_store) {
      return fail(ErrorKind::plugin, "the window-state plugin has no store on this platform");
    }
    store_ = services.window_state_store;
    return {};
  }

  void on_window_created(const WebviewWindow& window) override {
    if (filter_ && !filter_(window.label())) return;
    tracked_.insert(window.label());
    if (auto restored = store_->restore(window, flags_, file_name_); !restored) {
      support::log::warn(LOG_TARGET, "restoring window {} failed: {}", window.label(),
                         restored.error());
    }
  }

  void on_window_event(const WebviewWindow& window, const WindowEvent& event) override {
    if (!tracked_.contains(window.label())) return;
    if (event.is<WindowEvent::Destroyed>()) {
      tracked_.erase(window.label());
      return;
    }
    if (event.is<WindowEvent::Resized>() || event.is<WindowEvent::Moved>() ||
        event.is<WindowEvent::CloseRequested>()) {
      save(window);
    }
  }

  void on_exit(const App& app) override {
    for (const auto& [label, window] : app.webview_windows()) {
      if (tracked_.contains(label)) save(window);
    }
  }

 private:
  void save(const WebviewWindow& window) {
    if (auto saved = store_->save(window, flags_, file_name_); !saved) {
      support::log::warn(LOG_TARGET, "saving window {} failed: {}", window.label(), saved.error());
    }
  }

  const StateFlags flags_;
  const std::string file_name_;
  const LabelFilter filter_;
  std::shared_ptr<WindowStateStore> store_;
  // Touched on the main thread only, where windows are created and their events delivered.
  std::set<std::string, std::less<>> tracked_;
};

}  // namespace

Builder& Builder::with_state_flags(StateFlags flags) {
  flags_ = flags;
  return *this;
}
Builder& Builder::with_filename(std::string file_name) {
  file_name_ = std::move(file_name);
  return *this;
}
Builder& Builder::with_filter(LabelFilter filter) {
  filter_ = std::move(filter);
  return *this;
}
std::unique_ptr<Plugin> Builder::build() {
  return std::make_unique<WindowStatePlugin>(flags_, std::move(file_name_), std::move(filter_));
}

}  // namespace framework::plugins::window_state
