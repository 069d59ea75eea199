#pragma once
// The application's shared state behind every App handle: its windows, menus, managed state and
// plugins. The backend's events reach it through its router (event_router.h).

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/app_hooks.h"
#include "framework/backend.h"
#include "framework/command.h"
#include "framework/context.h"
#include "framework/detail/event_router.h"
#include "framework/detail/guard.h"
#include "framework/detail/menu_node.h"
#include "framework/detail/window_core.h"
#include "framework/menu_types.h"
#include "framework/plugin.h"
#include "framework/run_event.h"
#include "framework/state_registry.h"
#include "framework/uri_scheme.h"
#include "support/reply_slot.h"

namespace framework {

class App;

namespace detail {

// Everything the builder collects before the application exists.
struct AppParts {
  std::shared_ptr<StateRegistry> state = std::make_shared<StateRegistry>();
  std::string bridge_key;
  CommandHandler command_handler;
  std::map<std::string, UriSchemeHandler, std::less<>> uri_schemes;
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup;
  MenuEventHandler menu_handler;
};

class AppCore final : public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(std::shared_ptr<Backend> backend, Context context, AppParts parts);

  Backend& backend() const { return *backend_; }
  const Context& context() const { return context_; }
  StateRegistry& state() const { return *parts_.state; }
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return parts_.plugins; }
  const std::string& bridge_key() const { return parts_.bridge_key; }
  std::vector<std::string> uri_scheme_names() const;

  // Runs `work` (which returns a Result) on the main thread and hands its result back: at once
  // when called there; otherwise posted, with the caller waiting. The error, when the loop is
  // gone or drops the work unrun, is ErrorKind::event_loop_closed.
  template <typename F>
  std::invoke_result_t<F&> call_on_main(F&& work);
  // Runs `task` on the main thread: at once when called there, otherwise posted.
  Result<void> run_on_main(MainTask task);

  Result<WebviewWindow> build_window(WindowConfig config);
  Result<void> destroy_window(const std::shared_ptr<WindowCore>& window);
  std::map<std::string, WebviewWindow> windows() const;
  std::optional<WebviewWindow> find_window(std::string_view label) const;

  MenuId next_menu_id();
  void remember_menu_node(const std::shared_ptr<MenuNode>& node);
  // The application menu, swapped under the core's lock; main thread.
  std::shared_ptr<MenuNode> exchange_app_menu(std::shared_ptr<MenuNode> menu);
  std::shared_ptr<MenuNode> app_menu() const;

  int run(RunEventHandler handler);

  // What the backend is attached to.
  BackendEvents& events() { return router_; }

  // For the router, on the main thread.
  App app();
  const std::shared_ptr<Backend>& shared_backend() const { return backend_; }
  std::shared_ptr<WindowCore> live_window(WindowId id) const;
  void forget_window(const std::shared_ptr<WindowCore>& window);
  // To the window's listeners, the plugins and the run handler, in that order.
  void deliver(const std::shared_ptr<WindowCore>& window, const WindowEvent& event);
  void emit(const RunEvent& event);
  SetupHook take_setup() { return std::exchange(parts_.setup, nullptr); }
  const MenuEventHandler& menu_handler() const { return parts_.menu_handler; }
  const CommandHandler& command_handler() const { return parts_.command_handler; }
  // None when no handler was registered for `scheme`.
  const UriSchemeHandler* uri_scheme(std::string_view scheme) const;
  std::shared_ptr<MenuNode> menu_node(MenuId id) const;
  bool exited() const { return exited_; }
  // The loop has ended: no window is built any more, and the windows' hooks and listeners go with
  // the registry.
  void forget_all_windows();

 private:
  Result<WebviewWindow> build_window_on_main(WindowConfig& config);

  const std::shared_ptr<Backend> backend_;
  const Context context_;
  AppParts parts_;
  RunEventHandler run_handler_;
  bool exited_ = false;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows_by_label_;
  // Live windows and the one being built (whose page may already report events).
  std::unordered_map<WindowId, std::shared_ptr<WindowCore>> windows_by_id_;
  WindowId next_window_id_ = 1;
  std::unordered_map<MenuId, std::weak_ptr<MenuNode>> menu_nodes_;
  MenuId next_menu_id_ = 1;
  std::shared_ptr<MenuNode> app_menu_;

  EventRouter router_{*this};
};

template <typename F>
std::invoke_result_t<F&> AppCore::call_on_main(F&& work) {
  using R = std::invoke_result_t<F&>;
  if (backend_->is_main_thread()) return work();
  auto [sender, receiver] = support::reply_channel<R>();
  TRY(backend_->post([&work, sender = std::move(sender)]() mutable {
    sender.send(guarded([&] { return work(); }));
  }));
  // No deadline: a call waits for as long as the main thread takes, and learns of a loop that
  // went away because the loop drops the posted work (and with it the sender).
  auto reply = receiver.wait_until(std::chrono::steady_clock::time_point::max());
  if (!reply) return event_loop_closed();
  return std::move(*reply);
}

}  // namespace detail
}  // namespace framework
