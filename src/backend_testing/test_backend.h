#pragma once
// The in-memory backend. The thread that makes it is the main thread; work posted from other
// threads waits in a queue until the test pumps it, so every main-thread step happens where the
// test can see it. The test plays the platform: it injects events (page loads, navigation and
// new-window requests, window events, menu choices, run events, page commands and scheme
// requests), reads back every call the code made, and injects a failure into any operation that
// can fail.
//
// The backend changes its own state where the real one would (show makes a window visible,
// navigate changes its URL) but sends no events by itself: events come only from the test.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend_testing/native_views.h"
#include "backend_testing/recorder.h"
#include "backend_testing/services.h"
#include "framework/backend.h"

namespace framework::backend_testing {

class TestBackend;

// A window's state as the test reads it back. Each operation records the call, then yields the
// injected failure or changes the state as the real window would.
struct TestWindow final : BackendWindow {
  TestBackend* backend = nullptr;
  WindowDefinition definition;
  std::optional<native::WebviewObjects> native;  // set once the window is made
  std::string url;
  bool visible = false;
  bool focused = false;
  bool fullscreen = false;
  bool maximized = false;
  bool devtools_open = false;
  bool destroyed = false;
  bool responsive = true;  // the page answers
  std::optional<Color> background_color;
  std::optional<Theme> theme;

  Result<void> show() override;
  Result<void> set_focus() override;
  Result<void> destroy() override;
  Result<bool> is_focused() override;
  Result<bool> is_fullscreen() override;
  Result<std::string> current_url() override;
  Result<void> eval(std::string_view script) override;
  Result<void> navigate(std::string_view url) override;
  Result<bool> is_responsive() override;
  Result<void> reload() override;
  Result<void> open_devtools() override;
  Result<void> close_devtools() override;
  Result<bool> is_devtools_open() override;
  Result<native::WebviewObjects> native_webview() override;
  Result<void> start_dragging() override;
  Result<void> toggle_maximize() override;
  Result<void> set_background_color(std::optional<Color> color) override;
  Result<void> set_theme(std::optional<Theme> theme) override;

 private:
  Result<void> record_call(Op op, std::string detail = {});
};

struct TestMenuNode {
  MenuNodeInfo info;  // text and enabled are the current values
  std::vector<MenuId> children;
};

// The answer to an injected scheme request, filled in when the responder answers.
struct UriProbe {
  struct State {
    std::mutex mutex;
    int answers = 0;
    bool answered_on_main_thread = false;
    std::optional<UriAnswer> answer;
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  int answers() const;
  std::optional<UriAnswer> answer() const;
  bool answered_on_main_thread() const;
};

class TestBackend final : public Backend {
 public:
  TestBackend();

  // The main-thread queue.
  // Runs every queued task, including those queued while it runs; returns how many ran.
  std::size_t pump();
  // Pumps until `done` holds or the timeout passes; false on timeout.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::size_t pending_tasks() const;

  // Start-up: what claim_instance answers (primary unless the test plays a second launch).
  void set_launch(Launch launch) { launch_ = launch; }

  // Run events.
  void inject_reopen(bool has_visible_windows);
  // ExitRequested, then Exit; afterwards posts fail and queued work is dropped.
  void exit(std::optional<int> code = 0);

  // Page and window events, by window label.
  bool inject_navigation(std::string_view label, std::string_view url);
  // The label of the window the hook built for the request, or none when it was denied.
  std::optional<std::string> inject_new_window_request(std::string_view label, std::string_view url,
                                                       NewWindowFeatures features = {});
  // The engine asking whether the page may use the web's Notification API.
  bool inject_notification_permission(std::string_view label, std::string_view page_url);
  // The engine asking, as a web process starts, which origins may notify before any page asks.
  std::vector<std::string> inject_notification_origins();
  // Also makes `url` the window's current URL, as a real load would.
  void inject_page_load(std::string_view label, PageLoadEvent event, std::string_view url);
  void inject_window_event(std::string_view label, const WindowEvent& event);

  // Menus: chooses the custom item with this id (false when no such item exists), or any entry.
  bool inject_menu_choice(std::string_view item_id);
  void inject_menu_activation(MenuId entry);

  // The command bridge, as the page of window `label` at `page_url` would call it: the document
  // the window shows. A raw message body says for itself which document and address it names.
  IpcAnswer inject_command(std::string_view label, std::string_view page_url,
                           std::string_view command,
                           nlohmann::json args = nlohmann::json::object());
  IpcAnswer inject_ipc_message(std::string_view label, std::string_view page_url,
                               std::string_view body);
  // A call from the document `document` at `href` while the window shows `shown`.
  IpcAnswer inject_document_command(std::string_view label, const ShownDocument& shown,
                                    std::string_view document, std::string_view href,
                                    std::string_view command,
                                    nlohmann::json args = nlohmann::json::object());
  // The id the test backend's bridge gives the document a window shows.
  static constexpr std::string_view SHOWN_DOCUMENT = "shown-document";
  UriProbe inject_uri_request(std::string_view label, UriRequest request);

  // What happened.
  std::vector<Call> calls() const { return recorder_->calls(); }
  std::vector<Call> calls(Op op) const { return recorder_->calls(op); }
  void clear_calls() { recorder_->clear(); }
  const std::string& bridge_key() const { return config_.bridge_key; }
  const BackendConfig& config() const { return config_; }
  bool restart_requested() const;

  // Windows, by label; a destroyed window stays readable until its label is reused.
  const TestWindow* window(std::string_view label) const;
  TestWindow* window(std::string_view label);
  std::vector<std::string> window_labels() const;  // live windows, in creation order

  const TestMenuNode* menu_node(MenuId id) const;
  std::optional<MenuId> find_menu_item(std::string_view item_id) const;
  std::optional<MenuId> app_menu() const { return app_menu_; }
  std::optional<MenuId> windows_menu() const { return windows_menu_; }

  // Failures: the next `options.times` calls of `op` (about `options.target`, when set) fail.
  void fail(Op op, std::string message = {}, FailureOptions options = {});

  TestNativeViews& native_views() { return native_views_; }
  TestDialogHost& dialogs() { return *dialog_host_; }
  TestUrlLauncher& launcher() { return *url_launcher_; }
  TestUpdateClient& updates() { return *update_client_; }
  // Offers plugins no update client, as a platform without one does (call before start-up).
  void remove_update_client() { offer_update_client_ = false; }
  const std::shared_ptr<Recorder>& recorder() const { return recorder_; }

 protected:
  Launch claim_instance_impl() override;
  Result<void> attach_impl(BackendEvents& events, BackendConfig config) override;
  int run_impl() override;
  [[noreturn]] void restart_impl() override;
  bool is_main_thread_impl() const override;
  Result<void> post_impl(MainTask task) override;

  Result<BackendWindow*> create_window_impl(const WindowDefinition& definition) override;
  Result<BackendWindow*> window_impl(WindowId window) override;

  Result<void> create_menu_node_impl(const MenuNodeInfo& info) override;
  Result<void> append_menu_node_impl(MenuId parent, MenuId child) override;
  Result<void> set_app_menu_impl(std::optional<MenuId> menu_bar) override;
  Result<void> set_windows_menu_impl(MenuId submenu) override;
  Result<void> set_menu_item_text_impl(MenuId item, std::string_view text) override;
  Result<void> set_menu_item_enabled_impl(MenuId item, bool enabled) override;
  void perform_predefined_impl(PredefinedKind kind,
                               const std::optional<AboutMetadata>& about) override;

  PluginServices plugin_services_impl() override;

 private:
  BackendEvents& events();
  friend struct TestWindow;
  Result<void> enter_menu(Op op, MenuId node, std::string detail);
  WindowId id_of(std::string_view label) const;

  const std::thread::id main_thread_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  BackendEvents* events_ = nullptr;
  BackendConfig config_;

  mutable std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<MainTask> queue_;
  bool loop_closed_ = false;

  Launch launch_ = Launch::primary;
  std::atomic<bool> restart_requested_{false};
  std::map<WindowId, TestWindow> windows_;
  std::map<MenuId, TestMenuNode> menu_nodes_;
  std::optional<MenuId> app_menu_;
  std::optional<MenuId> windows_menu_;
  TestNativeViews native_views_;

  std::shared_ptr<TestUrlLauncher> url_launcher_ = std::make_shared<TestUrlLauncher>(recorder_);
  std::shared_ptr<TestNotifier> notifier_ = std::make_shared<TestNotifier>(recorder_);
  std::shared_ptr<TestDialogHost> dialog_host_ = std::make_shared<TestDialogHost>(recorder_);
  std::shared_ptr<TestUpdateClient> update_client_ = std::make_shared<TestUpdateClient>(recorder_);
  bool offer_update_client_ = true;
  std::shared_ptr<TestWindowStateStore> window_state_store_ =
      std::make_shared<TestWindowStateStore>(recorder_);
};

}  // namespace framework::backend_testing
