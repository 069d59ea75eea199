/*
 * Implements the public side of Backend. Each function checks the calling thread, panicking when
 * it is not the main thread, and then calls its _impl hook. Every window operation goes through
 * live_window, which checks the thread and finds the window through window_impl. An unknown id
 * therefore returns window_impl's error before any window method runs. attach records this backend
 * for the main-thread helpers, and the destructor clears that record.
 */
#include "framework/backend.h"

#include <fmt/format.h>

#include "framework/main_thread.h"
#include "support/panic.h"

namespace framework {

// Calling a main-thread operation elsewhere is a defect of the framework itself, never of the
// application, so it panics rather than returning an error nobody could handle.
void Backend::require_main_thread(std::string_view operation) const {
  // Calls the virtual hook directly, like is_main_thread, so the check needs no record set by
  // attach.
  if (!is_main_thread_impl()) {
    support::panic(fmt::format("backend operation {} called off the main thread", operation));
  }
}

Backend::~Backend() {
  // Drops the main-thread record that attach set with this backend.
  detail::clear_main_thread(this);
}

Launch Backend::claim_instance() {
  // claim_instance runs before attach, and its check depends only on the hook.
  require_main_thread("claim_instance");
  return claim_instance_impl();
}

Result<void> Backend::attach(BackendEvents& events, BackendConfig config) {
  require_main_thread("attach");
  // Join handles have no backend at hand to ask which thread must never wait for a task.
  detail::set_main_thread(this);
  return attach_impl(events, std::move(config));
}

int Backend::run() {
  require_main_thread("run");
  return run_impl();
}

void Backend::restart() {
  // restart has no thread check, unlike the other operations here.
  restart_impl();
  // An implementation that returns after all is treated like a failed relaunch.
  support::panic("the backend did not relaunch the application");
}

Result<BackendWindow*> Backend::live_window(std::string_view operation, WindowId window) {
  // Each window operation passes its own name, so a panic names the operation that was misused.
  require_main_thread(operation);
  return window_impl(window);
}

Result<void> Backend::create_window(const WindowDefinition& definition) {
  require_main_thread("create_window");
  auto made = create_window_impl(definition);
  // The window pointer is not returned; callers use the window's id afterwards.
  if (!made) return std::unexpected(std::move(made).error());
  return {};
}
Result<void> Backend::show(WindowId window) {
  // TRY returns the lookup error at once; otherwise the window method's own result is returned
  // unchanged.
  return TRY(live_window("show", window))->show();
}
Result<void> Backend::set_focus(WindowId window) {
  return TRY(live_window("set_focus", window))->set_focus();
}
Result<void> Backend::destroy_window(WindowId window) {
  return TRY(live_window("destroy_window", window))->destroy();
}
Result<bool> Backend::is_focused(WindowId window) {
  return TRY(live_window("is_focused", window))->is_focused();
}
Result<bool> Backend::is_fullscreen(WindowId window) {
  return TRY(live_window("is_fullscreen", window))->is_fullscreen();
}
Result<std::string> Backend::url(WindowId window) {
  return TRY(live_window("url", window))->current_url();
}
Result<void> Backend::eval(WindowId window, std::string_view script) {
  return TRY(live_window("eval", window))->eval(script);
}
Result<void> Backend::navigate(WindowId window, std::string_view url) {
  return TRY(live_window("navigate", window))->navigate(url);
}
Result<bool> Backend::is_responsive(WindowId window) {
  return TRY(live_window("is_responsive", window))->is_responsive();
}
Result<void> Backend::reload(WindowId window) {
  return TRY(live_window("reload", window))->reload();
}
Result<void> Backend::open_devtools(WindowId window) {
  return TRY(live_window("open_devtools", window))->open_devtools();
}
Result<void> Backend::close_devtools(WindowId window) {
  return TRY(live_window("close_devtools", window))->close_devtools();
}
Result<bool> Backend::is_devtools_open(WindowId window) {
  return TRY(live_window("is_devtools_open", window))->is_devtools_open();
}
Result<native::WebviewObjects> Backend::native_webview(WindowId window) {
  return TRY(live_window("native_webview", window))->native_webview();
}
Result<void> Backend::start_dragging(WindowId window) {
  return TRY(live_window("start_dragging", window))->start_dragging();
}
Result<void> Backend::toggle_maximize(WindowId window) {
  return TRY(live_window("toggle_maximize", window))->toggle_maximize();
}
Result<void> Backend::set_background_color(WindowId window, std::optional<Color> color) {
  return TRY(live_window("set_background_color", window))->set_background_color(color);
}
Result<void> Backend::set_theme(WindowId window, std::optional<Theme> theme) {
  return TRY(live_window("set_theme", window))->set_theme(theme);
}

Result<void> Backend::create_menu_node(const MenuNodeInfo& definition) {
  // Menu operations name no window, so they check the thread and call their hook with no lookup.
  require_main_thread("create_menu_node");
  return create_menu_node_impl(definition);
}
Result<void> Backend::append_menu_node(MenuId parent, MenuId child) {
  require_main_thread("append_menu_node");
  return append_menu_node_impl(parent, child);
}
Result<void> Backend::set_app_menu(std::optional<MenuId> menu_bar) {
  require_main_thread("set_app_menu");
  return set_app_menu_impl(menu_bar);
}
Result<void> Backend::set_windows_menu(MenuId submenu) {
  require_main_thread("set_windows_menu");
  return set_windows_menu_impl(submenu);
}
Result<void> Backend::set_menu_item_text(MenuId item, std::string_view text) {
  require_main_thread("set_menu_item_text");
  return set_menu_item_text_impl(item, text);
}
Result<void> Backend::set_menu_item_enabled(MenuId item, bool enabled) {
  require_main_thread("set_menu_item_enabled");
  return set_menu_item_enabled_impl(item, enabled);
}
void Backend::perform_predefined(PredefinedKind kind, const std::optional<AboutMetadata>& about) {
  // This operation returns nothing, so the hook cannot report a failure to the caller.
  require_main_thread("perform_predefined");
  perform_predefined_impl(kind, about);
}

}  // namespace framework
