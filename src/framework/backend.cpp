#include "framework/backend.h"

#include <fmt/format.h>

#include "framework/main_thread.h"
#include "support/panic.h"

namespace framework {

// Calling a main-thread operation elsewhere is a defect of the framework itself, never of the
// application, so it panics rather than returning an error nobody could handle.
void Backend::require_main_thread(std::string_view operation) const {
  if (!is_main_thread_impl()) {
    support::panic(fmt::format("backend operation {} called off the main thread", operation));
  }
}

Backend::~Backend() {
  detail::clear_main_thread(this);
}

Launch Backend::claim_instance() {
  require_main_thread("claim_instance");
  return claim_instance_impl();
}

Result<void> Backend::attach(EventSink& sink, BackendConfig config) {
  require_main_thread("attach");
  // Join handles have no backend at hand to ask which thread must never wait for a task.
  detail::set_main_thread(this);
  return attach_impl(sink, std::move(config));
}

int Backend::run() {
  require_main_thread("run");
  return run_impl();
}

void Backend::restart() {
  restart_impl();
  // An implementation that returns after all is treated like a failed relaunch.
  support::panic("the backend did not relaunch the application");
}

Result<void> Backend::create_window(const WindowDefinition& definition) {
  require_main_thread("create_window");
  return create_window_impl(definition);
}
Result<void> Backend::show(WindowId window) {
  require_main_thread("show");
  return show_impl(window);
}
Result<void> Backend::set_focus(WindowId window) {
  require_main_thread("set_focus");
  return set_focus_impl(window);
}
Result<void> Backend::destroy_window(WindowId window) {
  require_main_thread("destroy_window");
  return destroy_window_impl(window);
}
Result<bool> Backend::is_focused(WindowId window) {
  require_main_thread("is_focused");
  return is_focused_impl(window);
}
Result<bool> Backend::is_fullscreen(WindowId window) {
  require_main_thread("is_fullscreen");
  return is_fullscreen_impl(window);
}
Result<std::string> Backend::url(WindowId window) {
  require_main_thread("url");
  return url_impl(window);
}
Result<void> Backend::eval(WindowId window, std::string_view script) {
  require_main_thread("eval");
  return eval_impl(window, script);
}
Result<void> Backend::navigate(WindowId window, std::string_view url) {
  require_main_thread("navigate");
  return navigate_impl(window, url);
}
Result<void> Backend::open_devtools(WindowId window) {
  require_main_thread("open_devtools");
  return open_devtools_impl(window);
}
Result<void> Backend::close_devtools(WindowId window) {
  require_main_thread("close_devtools");
  return close_devtools_impl(window);
}
Result<bool> Backend::is_devtools_open(WindowId window) {
  require_main_thread("is_devtools_open");
  return is_devtools_open_impl(window);
}
Result<native::WebviewObjects> Backend::native_webview(WindowId window) {
  require_main_thread("native_webview");
  return native_webview_impl(window);
}

Result<void> Backend::start_dragging(WindowId window) {
  require_main_thread("start_dragging");
  return start_dragging_impl(window);
}
Result<void> Backend::toggle_maximize(WindowId window) {
  require_main_thread("toggle_maximize");
  return toggle_maximize_impl(window);
}
Result<void> Backend::set_background_color(WindowId window, std::optional<Color> color) {
  require_main_thread("set_background_color");
  return set_background_color_impl(window, color);
}
Result<void> Backend::set_theme(WindowId window, std::optional<Theme> theme) {
  require_main_thread("set_theme");
  return set_theme_impl(window, theme);
}

Result<void> Backend::create_menu_node(const MenuNodeInfo& definition) {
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
  require_main_thread("perform_predefined");
  perform_predefined_impl(kind, about);
}

}  // namespace framework
