/*
 * Collects a window's settings into a heap-held WindowConfig. Each setter updates that config in
 * place and returns the builder, so calls chain. build hands the config to the app core, which
 * makes the window. The builder holds the app core itself and not the App handle, so the core
 * stays alive for as long as the builder does.
 */
#include "framework/webview_window_builder.h"

#include "framework/detail/app_core.h"
#include "framework/detail/core_access.h"
#include "framework/detail/window_core.h"

namespace framework {

WebviewWindowBuilder::WebviewWindowBuilder(const App& app, std::string label, WebviewUrl url)
    : app_(detail::CoreAccess::core(app)), config_(std::make_unique<detail::WindowConfig>()) {
  config_->label = std::move(label);
  config_->url = std::move(url);
}

// Defaulted here rather than in the header, where WindowConfig is incomplete and unique_ptr could
// not destroy it. A moved-from builder has no config, and any setter or build on it dereferences
// null.
WebviewWindowBuilder::WebviewWindowBuilder(WebviewWindowBuilder&&) noexcept = default;
WebviewWindowBuilder& WebviewWindowBuilder::operator=(WebviewWindowBuilder&&) noexcept = default;
WebviewWindowBuilder::~WebviewWindowBuilder() = default;

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
  config_->options.title = std::move(title);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) {
  // Replaces any size set before, whether by an earlier call or by window_features.
  config_->options.inner_size = LogicalSize{width, height};
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::min_inner_size(double width, double height) {
  config_->options.min_inner_size = LogicalSize{width, height};
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::position(double x, double y) {
  config_->options.position = LogicalPosition{x, y};
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::devtools(bool enabled) {
  config_->options.devtools = enabled;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::disable_drag_drop_handler() {
  config_->options.drag_drop_handler = false;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::title_bar_style(TitleBarStyle style) {
  config_->options.title_bar_style = style;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::hidden_title(bool hidden) {
  config_->options.hidden_title = hidden;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::traffic_light_position(LogicalPosition position) {
  config_->options.traffic_light_position = position;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::visible(bool visible) {
  config_->options.visible = visible;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::focused(bool focused) {
  config_->options.focused = focused;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::window_features(const NewWindowFeatures& features) {
  // Only the features the request sets override: with no size in the request, an earlier
  // inner_size stays. The opener is always copied, so a request without one clears an earlier
  // opener.
  if (features.size) config_->options.inner_size = features.size;
  if (features.position) config_->options.position = features.position;
  config_->options.opener = features.opener;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::initialization_script_for_main_frame(
    std::string script) {
  // Appends rather than replaces, so each call adds a script that runs after those added before
  // it.
  config_->main_frame_scripts.push_back(std::move(script));
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_navigation(NavigationHook hook) {
  // Each hook setter replaces the earlier hook; only one hook of each kind is kept.
  config_->on_navigation = std::move(hook);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_new_window(NewWindowHook hook) {
  config_->on_new_window = std::move(hook);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_page_load(PageLoadHook hook) {
  config_->on_page_load = std::move(hook);
  return *this;
}

Result<WebviewWindow> WebviewWindowBuilder::build() const {
  // The config is passed by reference, so the builder is not consumed and can build again. A
  // second build with the same label fails while the first window exists.
  return app_->build_window(*config_);
}

}  // namespace framework
