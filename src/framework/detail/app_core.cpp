/*
 * Keeps the application's window and menu registries under one mutex and moves window building and
 * tasks onto the main thread. A window is registered in two steps: by id before the backend
 * creates it, so events its page sends meanwhile find it, and by label only once creation
 * succeeded. destroy_window ends in forget_window, which unregisters the window, delivers
 * Destroyed and drops its hooks and listeners. forget_all_windows marks the core exited so that no
 * window is built any more.
 */
#include "framework/detail/app_core.h"

#include <fmt/format.h>

#include "framework/app.h"

namespace framework::detail {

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

// On the main thread the task has run when this returns; elsewhere the Result only tells whether
// posting succeeded, not how the task went.
Result<void> AppCore::run_on_main(MainTask task) {
  if (backend_->is_main_thread()) {
    guarded([&] { task(); });
    return {};
  }
  return backend_->post([task = std::move(task)]() mutable { guarded([&] { task(); }); });
}

Result<WebviewWindow> AppCore::build_window(WindowConfig config) {
  // Capturing config by reference holds because call_on_main waits until the posted work has run.
  return call_on_main([&] { return build_window_on_main(config); });
}

Result<WebviewWindow> AppCore::build_window_on_main(WindowConfig& config) {
  // After forget_all_windows no new window may be registered.
  if (exited_) return event_loop_closed();
  std::shared_ptr<WindowCore> window;
  {
    std::lock_guard lock(mutex_);
    // A label is taken when a live window holds it or when a window still being built, registered
    // by id only, does.
    bool in_use = windows_by_label_.contains(config.label);
    for (const auto& [id, other] : windows_by_id_) in_use = in_use || other->label == config.label;
    if (in_use) {
      return fail(ErrorKind::label_in_use,
                  fmt::format("a webview with label `{}` already exists", config.label));
    }
    // Ids come from a counter under the lock, starting at 1, and are never handed out twice.
    window = std::make_shared<WindowCore>(next_window_id_++, config.label, shared_from_this());
    window->on_navigation = std::move(config.on_navigation);
    window->on_new_window = std::move(config.on_new_window);
    window->on_page_load = std::move(config.on_page_load);
    windows_by_id_.emplace(window->id, window);
  }
  const WindowDefinition definition{window->id, config.label, config.url, config.options,
                                    std::move(config.main_frame_scripts)};
  // Creation runs outside the lock; on failure the id entry is removed, which frees the label for
  // another attempt.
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
  // Plugins hear of the window only after both registries hold it.
  for (const auto& plugin : parts_.plugins) guarded([&] { plugin->on_window_created(handle); });
  return handle;
}

Result<void> AppCore::destroy_window(const std::shared_ptr<WindowCore>& window) {
  // A second destroy, or one after the loop ended, is refused instead of reaching the backend
  // again.
  if (window->destroyed) {
    return fail(ErrorKind::window_not_found, fmt::format("window {} was destroyed", window->label));
  }
  if (auto destroyed = backend_->destroy_window(window->id); !destroyed) return destroyed;
  forget_window(window);
  return {};
}

void AppCore::forget_window(const std::shared_ptr<WindowCore>& window) {
  // The exchange makes the teardown run once, even when more than one path reaches it for the same
  // window.
  if (window->destroyed.exchange(true)) return;
  {
    std::lock_guard lock(mutex_);
    windows_by_label_.erase(window->label);
    windows_by_id_.erase(window->id);
  }
  // Sent after unregistering, so windows() and find_window no longer show the window, but before
  // the listeners are dropped, so they still receive it.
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
  // Entries whose node is gone are pruned on each insert, so dead ids do not pile up in the map.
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
  // Until run has stored a handler, events reach no run handler.
  if (!run_handler_) return;
  App handle = app();
  guarded([&] { run_handler_(handle, event); });
}

void AppCore::deliver(const std::shared_ptr<WindowCore>& window, const WindowEvent& event) {
  std::vector<WindowEventListener> listeners;
  {
    std::lock_guard lock(window->mutex);
    // Listeners are copied under the lock and called outside it, so a listener may touch the same
    // window's listeners without blocking on this mutex.
    listeners = window->listeners;
  }
  for (const auto& listener : listeners) guarded([&] { listener(event); });
  const WebviewWindow handle(window);
  for (const auto& plugin : parts_.plugins)
    guarded([&] { plugin->on_window_event(handle, event); });
  emit(RunEvent{RunEvent::WindowEvent{window->label, event}});
}

const UriSchemeHandler* AppCore::uri_scheme(std::string_view scheme) const {
  const auto handler = parts_.uri_schemes.find(scheme);
  return handler == parts_.uri_schemes.end() ? nullptr : &handler->second;
}

std::shared_ptr<MenuNode> AppCore::menu_node(MenuId id) const {
  std::lock_guard lock(mutex_);
  const auto found = menu_nodes_.find(id);
  // A node that was released reads as null even while its id is still in the map.
  return found == menu_nodes_.end() ? nullptr : found->second.lock();
}

void AppCore::forget_all_windows() {
  // Unlike forget_window, this delivers no Destroyed event; windows are only marked destroyed, so
  // later destroy_window calls are refused.
  exited_ = true;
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

}  // namespace framework::detail
