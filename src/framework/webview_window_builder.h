#pragma once
// Builds one web-view window. Setters return the builder, so a Part's sequence of options reads
// as one expression; `build` may run on any thread (the window is made on the main thread).

#include <memory>
#include <string>

#include "framework/app.h"
#include "framework/new_window.h"
#include "framework/webview_hooks.h"
#include "framework/webview_window.h"
#include "framework/window_options.h"

namespace framework {

namespace detail {
class AppCore;
struct WindowConfig;
}  // namespace detail

class WebviewWindowBuilder {
 public:
  WebviewWindowBuilder(const App& app, std::string label, WebviewUrl url);
  WebviewWindowBuilder(WebviewWindowBuilder&&) noexcept;
  WebviewWindowBuilder& operator=(WebviewWindowBuilder&&) noexcept;
  ~WebviewWindowBuilder();

  WebviewWindowBuilder& title(std::string title);
  WebviewWindowBuilder& inner_size(double width, double height);
  WebviewWindowBuilder& min_inner_size(double width, double height);
  WebviewWindowBuilder& position(double x, double y);
  WebviewWindowBuilder& devtools(bool enabled);
  WebviewWindowBuilder& disable_drag_drop_handler();
  WebviewWindowBuilder& title_bar_style(TitleBarStyle style);
  WebviewWindowBuilder& hidden_title(bool hidden);
  WebviewWindowBuilder& traffic_light_position(LogicalPosition position);
  WebviewWindowBuilder& visible(bool visible);
  WebviewWindowBuilder& focused(bool focused);
  // The features of a new-window request: its size, its position and the opener's web-view
  // configuration, which a popup must share to be the page's new window. Only for the window
  // the new-window hook that received them answers with: the engine loads that window's page.
  WebviewWindowBuilder& window_features(const NewWindowFeatures& features);
  // Runs at document start in the top frame only (never in sub-frames), after the scripts added
  // before it.
  WebviewWindowBuilder& initialization_script_for_main_frame(std::string script);
  WebviewWindowBuilder& on_navigation(NavigationHook hook);
  WebviewWindowBuilder& on_new_window(NewWindowHook hook);
  WebviewWindowBuilder& on_page_load(PageLoadHook hook);

  // Fails with ErrorKind::label_in_use while a window with this label exists, and with the
  // backend's error when the platform cannot make the window.
  Result<WebviewWindow> build() const;

 private:
  std::shared_ptr<detail::AppCore> app_;
  std::unique_ptr<detail::WindowConfig> config_;
};

}  // namespace framework
