#pragma once
// The application's shared state behind every App handle, and the framework's side of the
// backend: it receives the backend's events and turns them into hook, listener and handler calls.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "framework/app_hooks.h"
#include "framework/backend.h"
#include "framework/command.h"
#include "framework/context.h"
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

class AppCore final : public EventSink, public std::enable_shared_from_this<AppCore> {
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

  // EventSink
  void loop_ready() override;
  void reopen(bool has_visible_windows) override;
  void exit_requested(std::optional<int> code) override;
  void loop_exited() override;
  bool navigation_requested(WindowId window, std::string_view url) override;
  std::optional<WindowId> new_window_requested(WindowId window, std::string_view url,
                                               const NewWindowFeatures& features) override;
  void page_load(WindowId window, PageLoadEvent event, std::string_view url) override;
  void window_event(WindowId window, const WindowEvent& event) override;
  void menu_activated(MenuId item) override;
  void ipc_message(WindowId window, const ShownDocument& shown, std::string_view body,
                   IpcReply reply) override;
  bool notifications_allowed(WindowId window, std::string_view page_url) override;
  std::vector<std::string> notification_origins() override;
  void uri_scheme_request(WindowId window, std::string_view scheme, UriRequest request,
                          std::move_only_function<void(UriAnswer)> finish) override;

 private:
  Result<WebviewWindow> build_window_on_main(WindowConfig& config);
  std::shared_ptr<WindowCore> live_window(WindowId id) const;
  void forget_window(const std::shared_ptr<WindowCore>& window);
  void deliver(const std::shared_ptr<WindowCore>& window, const WindowEvent& event);
  void emit(const RunEvent& event);
  CommandOutcome route_command(const std::string& command, const Invoke& invoke);
  bool has_plugin(std::string_view name) const;
  App app();

  const std::shared_ptr<Backend> backend_;
  const Context context_;
  AppParts parts_;
  RunEventHandler run_handler_;
  bool setup_done_ = false;
  bool exited_ = false;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows_by_label_;
  // Live windows and the one being built (whose page may already report events).
  std::unordered_map<WindowId, std::shared_ptr<WindowCore>> windows_by_id_;
  WindowId next_window_id_ = 1;
  std::unordered_map<MenuId, std::weak_ptr<MenuNode>> menu_nodes_;
  MenuId next_menu_id_ = 1;
  std::shared_ptr<MenuNode> app_menu_;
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
