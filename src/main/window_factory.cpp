/*
 * Creates app windows. Each window opens on the start page wrapping its target, takes its title
 * and sizes from the compiled-in config, and gets a navigation filter, three main-frame scripts,
 * and handlers for popups and page loads. create_app_window builds the window, then attaches popup
 * cleanup, installs the frame and sets up chrome syncing. new_window_task labels extra windows
 * from a shared atomic counter, and spawn_new_window_task runs it on the framework runtime.
 */
#include "main/window_factory.h"

#include "external_windows/new_window_request.h"
#include "external_windows/popup_cleanup.h"
#include "external_windows/popup_texts.h"
#include "framework/runtime.h"
#include "framework/webview_window_builder.h"
#include "logging/shell_log_target.h"
#include "macos_chrome/window_chrome.h"
#include "macos_frame/window_frame.h"
#include "main/desktop_config.h"
#include "main/page_loads.h"
#include "main/page_scripts.h"
#include "start_page/start_page_url.h"
#include "support/log.h"

namespace quelmor_desktop {

// Starts at 1, so the first extra window is "window-1"; fetch_add returns the old value, so each
// call gets a distinct number even across threads.
std::atomic<std::uint64_t> WINDOW_COUNTER{1};

framework::Result<framework::WebviewWindow> create_app_window(const framework::App& app,
                                                              std::string label,
                                                              support::Url target) {
  // The config is re-read for every window.
  const DesktopConfig config = load_desktop_config();
  framework::WebviewWindowBuilder builder(
      app, label, framework::WebviewUrl::custom(start_page_url(target.href())));
  builder.title(config.name)
      .inner_size(config.width, config.height)
      .min_inner_size(config.min_width, config.min_height)
      .devtools(true)
      .disable_drag_drop_handler()
      .on_navigation(allow_main_navigation)
      .initialization_script_for_main_frame(diagnostics_script())
      .initialization_script_for_main_frame(std::string(find_bar_script()))
      .on_new_window(
          [app, label](const support::Url& url, const framework::NewWindowFeatures& features) {
            return external_windows::handle_new_window_request(app, label, url, features);
          })
      .on_page_load(handle_page_load)
      .title_bar_style(framework::TitleBarStyle::overlay)
      .hidden_title(true)
      .traffic_light_position({10, 25})
      // After the diagnostics and find-bar scripts, top frame only like them.
      .initialization_script_for_main_frame(macos_chrome_script());
  auto window = builder.build();
  // A build failure is returned as is, with no handlers attached.
  if (!window) return window;
  // The prefix comes from this window's label, so only this window's popups are closed when it is
  // destroyed.
  window->on_window_event([app, prefix = external_windows::popup_label_prefix(window->label())](
                              const framework::WindowEvent& event) {
    external_windows::close_popups_on_window_destroyed(app, prefix, event);
  });
  // Without its frame the window still works; the caller hears why, the window stays open.
  if (auto framed = window->with_webview(macos_frame::install_window_frame); !framed) {
    // Returning here skips the controls dispatch and the chrome resync handler below for this
    // window.
    return std::unexpected(framed.error());
  }
  macos_chrome::dispatch_window_controls(*window);
  // The handler captures its own copy of the window handle.
  window->on_window_event([chrome = *window](const framework::WindowEvent& event) {
    macos_chrome::resync_chrome_on_window_event(chrome, event);
  });
  return window;
}

void new_window_task(framework::App app) {
  const std::uint64_t n = WINDOW_COUNTER.fetch_add(1);
  // A failure here is only logged, because the spawned task has no caller waiting for a result.
  auto window = create_app_window(app, "window-" + std::to_string(n), hosted_url());
  if (!window)
    support::log::error(logging::SHELL_LOG_TARGET, "new_window_failed: {}", window.error());
}

framework::JoinHandle<void> spawn_new_window_task(const framework::App& app) {
  return framework::runtime::spawn([app] { new_window_task(app); });
}

}  // namespace quelmor_desktop
