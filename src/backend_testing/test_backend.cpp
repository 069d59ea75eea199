#include "backend_testing/test_backend.h"

#include <fmt/format.h>

#include <stdexcept>

#include "support/panic.h"

namespace framework::backend_testing {
namespace {

std::string_view predefined_name(PredefinedKind kind) {
  switch (kind) {
    case PredefinedKind::separator:
      return "separator";
    case PredefinedKind::about:
      return "about";
    case PredefinedKind::services:
      return "services";
    case PredefinedKind::hide:
      return "hide";
    case PredefinedKind::hide_others:
      return "hide_others";
    case PredefinedKind::show_all:
      return "show_all";
    case PredefinedKind::quit:
      return "quit";
    case PredefinedKind::close_window:
      return "close_window";
    case PredefinedKind::undo:
      return "undo";
    case PredefinedKind::redo:
      return "redo";
    case PredefinedKind::cut:
      return "cut";
    case PredefinedKind::copy:
      return "copy";
    case PredefinedKind::paste:
      return "paste";
    case PredefinedKind::select_all:
      return "select_all";
    case PredefinedKind::fullscreen:
      return "fullscreen";
    case PredefinedKind::minimize:
      return "minimize";
    case PredefinedKind::maximize:
      return "maximize";
  }
  return "unknown";
}

}  // namespace

int UriProbe::answers() const {
  std::lock_guard lock(state->mutex);
  return state->answers;
}

std::optional<UriAnswer> UriProbe::answer() const {
  std::lock_guard lock(state->mutex);
  return state->answer;
}

bool UriProbe::answered_on_main_thread() const {
  std::lock_guard lock(state->mutex);
  return state->answered_on_main_thread;
}

TestBackend::TestBackend() : main_thread_(std::this_thread::get_id()) {}

BackendEvents& TestBackend::events() {
  if (events_ == nullptr) throw std::logic_error("the testing backend is not attached to an app");
  return *events_;
}

std::size_t TestBackend::pump() {
  std::size_t ran = 0;
  for (;;) {
    MainTask task;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
}

bool TestBackend::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    if (done()) return true;
    std::unique_lock lock(queue_mutex_);
    // Wake for new work, or now and then for conditions that other threads change.
    queue_ready_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !queue_.empty(); });
    if (std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      pump();
      return done();
    }
  }
}

std::size_t TestBackend::pending_tasks() const {
  std::lock_guard lock(queue_mutex_);
  return queue_.size();
}

void TestBackend::inject_reopen(bool has_visible_windows) {
  events().reopen(has_visible_windows);
}

void TestBackend::exit(std::optional<int> code) {
  events().exit_requested(code);
  events().loop_exited();
  std::deque<MainTask> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    loop_closed_ = true;
    dropped.swap(queue_);
  }
}

WindowId TestBackend::id_of(std::string_view label) const {
  // The newest window of that label: a label may come back after its window was destroyed.
  WindowId found = 0;
  for (const auto& [id, window] : windows_) {
    if (window.definition.label == label) found = id;
  }
  if (found == 0) throw std::logic_error(fmt::format("no test window labelled {}", label));
  return found;
}

bool TestBackend::inject_navigation(std::string_view label, std::string_view url) {
  return events().navigation_requested(id_of(label), url);
}

bool TestBackend::inject_notification_permission(std::string_view label,
                                                 std::string_view page_url) {
  return events().notifications_allowed(id_of(label), page_url);
}

std::vector<std::string> TestBackend::inject_notification_origins() {
  return events().notification_origins();
}

std::optional<std::string> TestBackend::inject_new_window_request(std::string_view label,
                                                                  std::string_view url,
                                                                  NewWindowFeatures features) {
  const WindowId opener = id_of(label);
  features.opener = opener;
  const auto created = events().new_window_requested(opener, url, features);
  if (!created) return std::nullopt;
  return windows_.at(*created).definition.label;
}

void TestBackend::inject_page_load(std::string_view label, PageLoadEvent event,
                                   std::string_view url) {
  const WindowId id = id_of(label);
  windows_.at(id).url = std::string(url);
  events().page_load(id, event, url);
}

void TestBackend::inject_window_event(std::string_view label, const WindowEvent& event) {
  const WindowId id = id_of(label);
  if (const auto* focused = event.get_if<WindowEvent::Focused>()) {
    windows_.at(id).focused = focused->focused;
  }
  if (event.is<WindowEvent::Destroyed>()) windows_.at(id).destroyed = true;
  events().window_event(id, event);
}

bool TestBackend::inject_menu_choice(std::string_view item_id) {
  const auto id = find_menu_item(item_id);
  if (!id) return false;
  events().menu_activated(*id);
  return true;
}

void TestBackend::inject_menu_activation(MenuId entry) {
  events().menu_activated(entry);
}

IpcAnswer TestBackend::inject_command(std::string_view label, std::string_view page_url,
                                      std::string_view command, nlohmann::json args) {
  return inject_document_command(label, ShownDocument{SHOWN_DOCUMENT}, SHOWN_DOCUMENT, page_url,
                                 command, std::move(args));
}

IpcAnswer TestBackend::inject_document_command(std::string_view label, const ShownDocument& shown,
                                               std::string_view document, std::string_view href,
                                               std::string_view command, nlohmann::json args) {
  const nlohmann::json body = {{"key", config_.bridge_key},
                               {"doc", std::string(document)},
                               {"href", std::string(href)},
                               {"cmd", std::string(command)},
                               {"args", std::move(args)}};
  std::optional<IpcAnswer> answer;
  events().ipc_message(id_of(label), shown, body.dump(),
                       IpcReply([&answer](IpcAnswer given) { answer = std::move(given); }));
  if (!answer) throw std::logic_error("the bridge did not answer before returning");
  return std::move(*answer);
}

IpcAnswer TestBackend::inject_ipc_message(std::string_view label, std::string_view,
                                          std::string_view body) {
  std::optional<IpcAnswer> answer;
  events().ipc_message(id_of(label), ShownDocument{SHOWN_DOCUMENT}, body,
                       IpcReply([&answer](IpcAnswer given) { answer = std::move(given); }));
  if (!answer) throw std::logic_error("the bridge did not answer before returning");
  return std::move(*answer);
}

UriProbe TestBackend::inject_uri_request(std::string_view label, UriRequest request) {
  UriProbe probe;
  const std::string scheme = request.url.substr(0, request.url.find(':'));
  events().uri_scheme_request(id_of(label), scheme, std::move(request),
                              [state = probe.state, this](UriAnswer answer) {
                                std::lock_guard lock(state->mutex);
                                ++state->answers;
                                state->answered_on_main_thread = is_main_thread_impl();
                                state->answer = std::move(answer);
                              });
  return probe;
}

bool TestBackend::restart_requested() const {
  return restart_requested_;
}

const TestWindow* TestBackend::window(std::string_view label) const {
  const TestWindow* found = nullptr;
  for (const auto& [id, window] : windows_) {
    if (window.definition.label == label) found = &window;
  }
  return found;
}

TestWindow* TestBackend::window(std::string_view label) {
  return const_cast<TestWindow*>(std::as_const(*this).window(label));
}

std::vector<std::string> TestBackend::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [id, window] : windows_) {
    if (!window.destroyed) labels.push_back(window.definition.label);
  }
  return labels;
}

const TestMenuNode* TestBackend::menu_node(MenuId id) const {
  const auto found = menu_nodes_.find(id);
  return found == menu_nodes_.end() ? nullptr : &found->second;
}

std::optional<MenuId> TestBackend::find_menu_item(std::string_view item_id) const {
  // The newest item with that id: a menu built again replaces the earlier one.
  std::optional<MenuId> found;
  for (const auto& [id, node] : menu_nodes_) {
    if (node.info.kind == MenuNodeKind::item && node.info.item_id == item_id) found = id;
  }
  return found;
}

void TestBackend::fail(Op op, std::string message, FailureOptions options) {
  recorder_->add_failure(op, std::move(message), std::move(options));
}

Launch TestBackend::claim_instance_impl() {
  return launch_;
}

Result<void> TestBackend::attach_impl(BackendEvents& events, BackendConfig config) {
  events_ = &events;
  config_ = std::move(config);
  return {};
}

int TestBackend::run_impl() {
  events().loop_ready();
  return 0;
}

void TestBackend::restart_impl() {
  recorder_->record(Op::restart, "");
  restart_requested_ = true;
  // A real relaunch replaces the process; here the calling thread unwinds to its top instead,
  // so nothing after the call runs, as in the application.
  throw support::PanicException("the application restarted");
}

bool TestBackend::is_main_thread_impl() const {
  return std::this_thread::get_id() == main_thread_;
}

Result<void> TestBackend::post_impl(MainTask task) {
  if (auto failure = recorder_->take_failure(Op::post, "")) return std::unexpected(*failure);
  {
    std::lock_guard lock(queue_mutex_);
    if (loop_closed_) return event_loop_closed();
    queue_.push_back(std::move(task));
  }
  queue_ready_.notify_all();
  return {};
}

Result<BackendWindow*> TestBackend::create_window_impl(const WindowDefinition& definition) {
  recorder_->record(Op::create_window, definition.label, definition.url.url().href());
  if (auto failure = recorder_->take_failure(Op::create_window, definition.label)) {
    return std::unexpected(*failure);
  }
  TestWindow window;
  window.backend = this;
  window.definition = definition;
  window.url = definition.url.url().href();
  const LogicalSize size = definition.options.inner_size.value_or(LogicalSize{800, 600});
  window.native = native_views_.make_window({size.width, size.height});
  window.visible = definition.options.visible;
  window.focused = definition.options.visible && definition.options.focused;
  if (window.focused) {
    for (auto& [id, other] : windows_) other.focused = false;
  }
  auto [made, inserted] = windows_.insert_or_assign(definition.id, std::move(window));
  return &made->second;
}

Result<BackendWindow*> TestBackend::window_impl(WindowId id) {
  const auto found = windows_.find(id);
  if (found == windows_.end() || found->second.destroyed) {
    return framework::fail(ErrorKind::backend, fmt::format("no test window {}", id));
  }
  return &found->second;
}

Result<void> TestWindow::record_call(Op op, std::string detail) {
  backend->recorder_->record(op, definition.label, std::move(detail));
  if (auto failure = backend->recorder_->take_failure(op, definition.label)) {
    return std::unexpected(*failure);
  }
  return {};
}

Result<void> TestWindow::show() {
  TRY(record_call(Op::show));
  visible = true;
  return {};
}

Result<void> TestWindow::set_focus() {
  TRY(record_call(Op::set_focus));
  for (auto& [other_id, other] : backend->windows_) other.focused = false;
  focused = true;
  return {};
}

Result<void> TestWindow::destroy() {
  TRY(record_call(Op::destroy_window));
  destroyed = true;
  visible = false;
  focused = false;
  return {};
}

Result<bool> TestWindow::is_focused() {
  TRY(record_call(Op::is_focused));
  return focused;
}

Result<bool> TestWindow::is_fullscreen() {
  TRY(record_call(Op::is_fullscreen));
  return fullscreen;
}

Result<std::string> TestWindow::current_url() {
  TRY(record_call(Op::url));
  return url;
}

Result<void> TestWindow::eval(std::string_view script) {
  return record_call(Op::eval, std::string(script));
}

Result<bool> TestWindow::is_responsive() {
  TRY(record_call(Op::is_responsive));
  return responsive;
}

Result<void> TestWindow::reload() {
  return record_call(Op::reload);
}

Result<void> TestWindow::navigate(std::string_view to) {
  TRY(record_call(Op::navigate, std::string(to)));
  url = std::string(to);
  return {};
}

Result<void> TestWindow::open_devtools() {
  TRY(record_call(Op::open_devtools));
  devtools_open = true;
  return {};
}

Result<void> TestWindow::close_devtools() {
  TRY(record_call(Op::close_devtools));
  devtools_open = false;
  return {};
}

Result<bool> TestWindow::is_devtools_open() {
  TRY(record_call(Op::is_devtools_open));
  return devtools_open;
}

Result<native::WebviewObjects> TestWindow::native_webview() {
  TRY(record_call(Op::native_webview));
  return *native;
}

Result<void> TestWindow::start_dragging() {
  return record_call(Op::start_dragging);
}

Result<void> TestWindow::toggle_maximize() {
  TRY(record_call(Op::toggle_maximize));
  maximized = !maximized;
  return {};
}

Result<void> TestWindow::set_background_color(std::optional<Color> color) {
  const std::string detail =
      color ? fmt::format("{},{},{},{}", color->red, color->green, color->blue, color->alpha)
            : "default";
  TRY(record_call(Op::set_background_color, detail));
  background_color = color;
  return {};
}

Result<void> TestWindow::set_theme(std::optional<Theme> chosen) {
  const std::string detail = !chosen ? "system" : *chosen == Theme::dark ? "dark" : "light";
  TRY(record_call(Op::set_theme, detail));
  theme = chosen;
  return {};
}

Result<void> TestBackend::enter_menu(Op op, MenuId node, std::string detail) {
  const auto found = menu_nodes_.find(node);
  const std::string target = found == menu_nodes_.end() ? std::string()
                             : found->second.info.kind == MenuNodeKind::item
                                 ? found->second.info.item_id
                                 : found->second.info.text.value_or("");
  recorder_->record(op, target, std::move(detail));
  if (auto failure = recorder_->take_failure(op, target)) return std::unexpected(*failure);
  if (found == menu_nodes_.end()) return framework::fail(ErrorKind::backend, "no such menu entry");
  return {};
}

Result<void> TestBackend::create_menu_node_impl(const MenuNodeInfo& info) {
  const std::string target =
      info.kind == MenuNodeKind::item ? info.item_id : info.text.value_or("");
  const std::string detail = info.kind == MenuNodeKind::predefined
                                 ? std::string(predefined_name(info.predefined))
                                 : info.text.value_or("");
  recorder_->record(Op::create_menu_node, target, detail);
  if (auto failure = recorder_->take_failure(Op::create_menu_node, target)) {
    return std::unexpected(*failure);
  }
  menu_nodes_.emplace(info.id, TestMenuNode{info, {}});
  return {};
}

Result<void> TestBackend::append_menu_node_impl(MenuId parent, MenuId child) {
  if (auto entered = enter_menu(Op::append_menu_node, parent, std::to_string(child)); !entered) {
    return entered;
  }
  menu_nodes_.at(parent).children.push_back(child);
  return {};
}

Result<void> TestBackend::set_app_menu_impl(std::optional<MenuId> menu_bar) {
  recorder_->record(Op::set_app_menu, "", menu_bar ? std::to_string(*menu_bar) : "none");
  if (auto failure = recorder_->take_failure(Op::set_app_menu, ""))
    return std::unexpected(*failure);
  app_menu_ = menu_bar;
  return {};
}

Result<void> TestBackend::set_windows_menu_impl(MenuId submenu) {
  if (auto entered = enter_menu(Op::set_windows_menu, submenu, ""); !entered) return entered;
  windows_menu_ = submenu;
  return {};
}

Result<void> TestBackend::set_menu_item_text_impl(MenuId item, std::string_view text) {
  if (auto entered = enter_menu(Op::set_menu_item_text, item, std::string(text)); !entered) {
    return entered;
  }
  menu_nodes_.at(item).info.text = std::string(text);
  return {};
}

Result<void> TestBackend::set_menu_item_enabled_impl(MenuId item, bool enabled) {
  if (auto entered = enter_menu(Op::set_menu_item_enabled, item, enabled ? "true" : "false");
      !entered) {
    return entered;
  }
  menu_nodes_.at(item).info.enabled = enabled;
  return {};
}

void TestBackend::perform_predefined_impl(PredefinedKind kind,
                                          const std::optional<AboutMetadata>& about) {
  std::string detail;
  if (about) detail = fmt::format("{} {}", about->name.value_or(""), about->version.value_or(""));
  recorder_->record(Op::perform_predefined, std::string(predefined_name(kind)), detail);
}

PluginServices TestBackend::plugin_services_impl() {
  return {url_launcher_, notifier_, dialog_host_, offer_update_client_ ? update_client_ : nullptr,
          window_state_store_};
}

}  // namespace framework::backend_testing
