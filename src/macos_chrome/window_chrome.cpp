#include "macos_chrome/window_chrome.h"

#include "framework/app.h"
#include "macos_frame/window_frame.h"
#include "support/log.h"

namespace quelmor_desktop::macos_chrome {

std::string fullscreen_event_script(bool fullscreen) {
  return std::string(
             "window.dispatchEvent(new CustomEvent('quelmor:native-fullscreen', {detail: ") +
         (fullscreen ? "true" : "false") + "}));";
}

void resync_chrome_on_window_event(const framework::WebviewWindow& window,
                                   const framework::WindowEvent& event) {
  // Full screen is followed by its own event: entering it from a maximised window that has the
  // screen's size already resizes nothing.
  const auto* focused = event.get_if<framework::WindowEvent::Focused>();
  if (!event.is<framework::WindowEvent::Resized>() &&
      !event.is<framework::WindowEvent::FullscreenChanged>() &&
      !(focused != nullptr && focused->focused)) {
    return;
  }
  dispatch_window_controls(window);
  sync_window_chrome(window);
}

void dispatch_window_controls(const framework::WebviewWindow& window) {
  auto posted = window.app().run_on_main_thread(
      [window = framework::WebviewWindow(window)]() mutable { update_window_controls(window); });
  if (!posted) support::log::error(LOG_TARGET, "window_controls_dispatch_failed");
}

void update_window_controls(framework::WebviewWindow window) {
  auto native_window = window.native_window();
  if (!native_window) {
    support::log::error(LOG_TARGET, "window_controls_update_failed: {}", native_window.error());
    return;
  }
  // Hidden again every time, even when it is hidden already.
  if (const auto zoom = native_window->standard_button(framework::native::WindowButton::zoom)) {
    zoom->set_hidden(true);
  }
}

void apply_fullscreen_layout(bool fullscreen, const framework::native::WebviewObjects& objects) {
  macos_frame::layout_webview_in_frame(objects.webview, fullscreen);
}

void sync_window_chrome(const framework::WebviewWindow& window) {
  const auto fullscreen = window.is_fullscreen();
  if (!fullscreen) {
    support::log::error(LOG_TARGET, "window_chrome_sync_failed: {}", fullscreen.error());
    return;
  }
  // On the main thread (where the listener and the page-load hook run) the layout is done before
  // the page hears of it.
  const bool state = *fullscreen;
  if (auto laid_out =
          window.with_webview([state](const framework::native::WebviewObjects& objects) {
            apply_fullscreen_layout(state, objects);
          });
      !laid_out) {
    support::log::error(LOG_TARGET, "window_chrome_sync_failed: {}", laid_out.error());
    return;
  }
  if (auto sent = window.eval(fullscreen_event_script(state)); !sent) {
    support::log::error(LOG_TARGET, "window_chrome_sync_failed: {}", sent.error());
  }
}

}  // namespace quelmor_desktop::macos_chrome
