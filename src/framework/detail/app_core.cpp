#include "framework/detail/app_core.h"

#include <fmt/format.h>

#include "framework/app.h"
#include "framework/log_targets.h"
#include "support/log.h"

namespace framework::detail {
namespace {
constexpr std::string_view LOG_TARGET = FRAMEWORK_TARGET;
}  // namespace

AppCore::AppCore(std::shared_ptr<Backend> backend, Context context, AppParts parts)
    : backend_(std::move(backend)), context_(std::move(context)), parts_(std::move(parts)) {}

std::vector<std::string> AppCore::uri_scheme_names() const {
  std::vector<std::string> names;
  for (const auto& [scheme, handler] : parts_.uri_schemes) names.push_back(scheme);
  return names;
}

App AppCore::app() {
  return App(shared_from_this());
}

Result<void> AppCore::run_on_main(MainTask task) {
  if (backend_->is_main_thread()) {
    guarded([&] { task(); });
    return {};
  }
  return backend_->post([task = std::move(task)]() mutable { guarded([&] { task(); }); });
}

Result<WebviewWindow> AppCore::build_window(WindowConfig config) {
  return call_on_main([&] { return build_window_on_main(config); });
}

Result<WebviewWindow> AppCore::build_window_on_main(WindowConfig& config) {
  if (exited_) return event_loop_closed();
  std::shared_ptr<WindowCore> window;
  {
    std::lock_guard lock(mutex_);
    bool in_use = windows_by_label_.contains(config.label);
    for (const auto& [id, other] : windows_by_id_) in_use = in_use || other->label == config.label;
    if (in_use) {
      return fail(ErrorKind::label_in_use,
                  fmt::format("a webview with label `{}` already exists", config.label));
    }
    window = std::make_shared<WindowCore>(next_window_id_++, config.label, shared_from_this());
    window->on_navigation = std::move(config.on_navigation);
    window->on_new_window = std::move(config.on_new_window);
    window->on_page_load = std::move(config.on_page_load);
    windows_by_id_.emplace(window->id, window);
  }
  const WindowDefinition definition{window->id, config.label, config.url, config.options,
                                    std::move(config.main_frame_scripts)};
  if (auto created = backend_->create_window(definition); !created) {
    std::lock_guard lock(mutex_);
    windows_by_id_.erase(window->id);
    return std::unexpected(created.error());
  }
  {
    std::lock_guard lock(mutex_);
    windows_by_label_.emplace(window->label, window);
  }
  WebviewWindow handle(window);
  for (const auto& plugin : parts_.plugins) guarded([&] { plugin->on_window_created(handle); });
  return handle;
}

Result<void> AppCore::destroy_window(const std::shared_ptr<WindowCore>& window) {
  if (window->destroyed) {
    return fail(ErrorKind::window_not_found, fmt::format("window {} was destroyed", window->label));
  }
  if (auto destroyed = backend_->destroy_window(window->id); !destroyed) return destroyed;
  forget_window(window);
  return {};
}

void AppCore::forget_window(const std::shared_ptr<WindowCore>& window) {
  if (window->destroyed.exchange(true)) return;
  {
    std::lock_guard lock(mutex_);
    windows_by_label_.erase(window->label);
    windows_by_id_.erase(window->id);
  }
  deliver(window, WindowEvent{WindowEvent::Destroyed{}});
  // The hooks and listeners may hold application handles; dropping them ends those cycles.
  std::vector<WindowEventListener> listeners;
  {
    std::lock_guard lock(window->mutex);
    listeners.swap(window->listeners);
  }
  window->on_navigation = nullptr;
  window->on_new_window = nullptr;
  window->on_page_load = nullptr;
}

std::map<std::string, WebviewWindow> AppCore::windows() const {
  std::map<std::string, WebviewWindow> snapshot;
  std::lock_guard lock(mutex_);
  for (const auto& [label, window] : windows_by_label_)
    snapshot.emplace(label, WebviewWindow(window));
  return snapshot;
}

std::optional<WebviewWindow> AppCore::find_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto found = windows_by_label_.find(label);
  if (found == windows_by_label_.end()) return std::nullopt;
  return WebviewWindow(found->second);
}

std::shared_ptr<WindowCore> AppCore::live_window(WindowId id) const {
  std::lock_guard lock(mutex_);
  const auto found = windows_by_id_.find(id);
  return found == windows_by_id_.end() ? nullptr : found->second;
}

MenuId AppCore::next_menu_id() {
  std::lock_guard lock(mutex_);
  return next_menu_id_++;
}

void AppCore::remember_menu_node(const std::shared_ptr<MenuNode>& node) {
  std::lock_guard lock(mutex_);
  std::erase_if(menu_nodes_, [](const auto& entry) { return entry.second.expired(); });
  menu_nodes_.emplace(node->info.id, node);
}

std::shared_ptr<MenuNode> AppCore::exchange_app_menu(std::shared_ptr<MenuNode> menu) {
  std::lock_guard lock(mutex_);
  return std::exchange(app_menu_, std::move(menu));
}

std::shared_ptr<MenuNode> AppCore::app_menu() const {
  std::lock_guard lock(mutex_);
  return app_menu_;
}

int AppCore::run(RunEventHandler handler) {
  run_handler_ = std::move(handler);
  return backend_->run();
}

void AppCore::emit(const RunEvent& event) {
  if (!run_handler_) return;
  App handle = app();
  guarded([&] { run_handler_(handle, event); });
}

void AppCore::deliver(const std::shared_ptr<WindowCore>& window, const WindowEvent& event) {
  std::vector<WindowEventListener> listeners;
  {
    std::lock_guard lock(window->mutex);
    listeners = window->listeners;
  }
  for (const auto& listener : listeners) guarded([&] { listener(event); });
  const WebviewWindow handle(window);
  for (const auto& plugin : parts_.plugins)
    guarded([&] { plugin->on_window_event(handle, event); });
  emit(RunEvent{RunEvent::WindowEvent{window->label, event}});
}

void AppCore::loop_ready() {
  if (setup_done_) return;
  setup_done_ = true;
  if (auto setup = std::exchange(parts_.setup, nullptr)) {
    App handle = app();
    const Result<void> outcome = guarded([&] { return setup(handle); });
    if (!outcome)
      support::fatal_stop("error encountered during setup hook", outcome.error().message());
  }
  emit(RunEvent{RunEvent::Ready{}});
}

void AppCore::reopen(bool has_visible_windows) {
  emit(RunEvent{RunEvent::Reopen{has_visible_windows}});
}

void AppCore::exit_requested(std::optional<int> code) {
  emit(RunEvent{RunEvent::ExitRequested{code}});
}

void AppCore::loop_exited() {
  if (exited_) return;
  App handle = app();
  for (const auto& plugin : parts_.plugins) guarded([&] { plugin->on_exit(handle); });
  emit(RunEvent{RunEvent::Exit{}});
  exited_ = true;
  // Nothing is delivered any more; the windows' hooks and listeners go with the registry.
  std::unordered_map<WindowId, std::shared_ptr<WindowCore>> windows;
  {
    std::lock_guard lock(mutex_);
    windows.swap(windows_by_id_);
    windows_by_label_.clear();
  }
  for (const auto& [id, window] : windows) {
    window->destroyed = true;
    std::lock_guard lock(window->mutex);
    window->listeners.clear();
  }
  for (const auto& [id, window] : windows) {
    window->on_navigation = nullptr;
    window->on_new_window = nullptr;
    window->on_page_load = nullptr;
  }
}

bool AppCore::navigation_requested(WindowId id, std::string_view url) {
  const auto window = live_window(id);
  if (!window) return false;
  if (!window->on_navigation) return true;
  auto parsed = support::Url::parse(url);
  if (!parsed) {
    support::log::debug(LOG_TARGET, "navigation to an unparsable URL refused: {}",
                        parsed.error().message);
    return false;
  }
  return guarded([&] { return window->on_navigation(*parsed); });
}

std::optional<WindowId> AppCore::new_window_requested(WindowId id, std::string_view url,
                                                      const NewWindowFeatures& features) {
  const auto window = live_window(id);
  if (!window || !window->on_new_window) return std::nullopt;
  auto parsed = support::Url::parse(url);
  if (!parsed) return std::nullopt;
  NewWindowFeatures requested = features;
  requested.opener = id;
  const NewWindowResponse response =
      guarded([&] { return window->on_new_window(*parsed, requested); });
  if (!response.window()) return std::nullopt;
  return response.window()->id();
}

void AppCore::page_load(WindowId id, PageLoadEvent event, std::string_view url) {
  const auto window = live_window(id);
  if (!window || !window->on_page_load) return;
  auto parsed = support::Url::parse(url);
  if (!parsed) {
    support::log::debug(LOG_TARGET, "page load of an unparsable URL not reported: {}",
                        parsed.error().message);
    return;
  }
  const WebviewWindow handle(window);
  const PageLoadPayload payload{event, std::move(*parsed)};
  guarded([&] { window->on_page_load(handle, payload); });
}

void AppCore::window_event(WindowId id, const WindowEvent& event) {
  const auto window = live_window(id);
  if (!window) return;
  if (event.is<WindowEvent::Destroyed>()) {
    forget_window(window);
    return;
  }
  deliver(window, event);
  if (event.is<WindowEvent::CloseRequested>() && !window->destroyed) {
    if (auto destroyed = destroy_window(window); !destroyed) {
      support::log::error(LOG_TARGET, "closing window {} failed: {}", window->label,
                          destroyed.error());
    }
  }
}

void AppCore::menu_activated(MenuId item) {
  std::shared_ptr<MenuNode> node;
  {
    std::lock_guard lock(mutex_);
    if (const auto found = menu_nodes_.find(item); found != menu_nodes_.end()) {
      node = found->second.lock();
    }
  }
  if (!node) return;
  if (node->info.kind == MenuNodeKind::predefined) {
    backend_->perform_predefined(node->info.predefined, node->info.about);
    return;
  }
  if (node->info.kind != MenuNodeKind::item || !parts_.menu_handler) return;
  App handle = app();
  const MenuEvent event{node->info.item_id};
  guarded([&] { parts_.menu_handler(handle, event); });
}

void AppCore::uri_scheme_request(WindowId id, std::string_view scheme, UriRequest request,
                                 std::move_only_function<void(UriAnswer)> finish) {
  // The responder may answer from any thread, also once the application is gone; the backend is
  // finished on the main thread only. So it holds the backend itself, not the application.
  UriResponder responder([backend = backend_,
                          finish = std::move(finish)](UriAnswer answer) mutable {
    if (backend->is_main_thread()) {
      finish(std::move(answer));
      return;
    }
    auto posted = backend->post([finish = std::move(finish), answer = std::move(answer)]() mutable {
      finish(std::move(answer));
    });
    if (!posted) {
      support::log::warn(LOG_TARGET, "a scheme response was lost: {}", posted.error());
    }
  });
  const auto handler = parts_.uri_schemes.find(scheme);
  if (handler == parts_.uri_schemes.end()) {
    return;  // the responder fails the request as it goes
  }
  const auto window = live_window(id);
  const std::string label = window ? window->label : std::string();
  App handle = app();
  const UriSchemeContext context{handle, label};
  guarded([&] { handler->second(context, request, std::move(responder)); });
}

}  // namespace framework::detail
