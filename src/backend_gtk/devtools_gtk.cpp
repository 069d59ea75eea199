// Developer tools: the web inspector of a window's web view, where the builder enabled it.

#include <fmt/format.h>

#include "backend_gtk/internal.h"
#include "framework/detail/guard.h"

namespace framework::backend_gtk {
namespace {

// Both the "attach" and "open-window" signals land here, so the flag turns on whether the tools
// open docked or in a window of their own; returning FALSE lets the inspector's default handling
// go on.
gboolean on_inspector_opened(WebKitWebInspector*, gpointer data) noexcept {
  static_cast<AppWindow*>(data)->state.devtools_open = true;
  return FALSE;
}

void on_inspector_closed(WebKitWebInspector*, gpointer data) noexcept {
  static_cast<AppWindow*>(data)->state.devtools_open = false;
}

}  // namespace

void connect_devtools(AppWindow& window) {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(window.view);
  g_signal_connect(inspector, "attach", G_CALLBACK(on_inspector_opened), &window);
  g_signal_connect(inspector, "open-window", G_CALLBACK(on_inspector_opened), &window);
  g_signal_connect(inspector, "closed", G_CALLBACK(on_inspector_closed), &window);
}

Result<void> AppWindow::open_devtools() {
  // Only opening is refused when the builder left developer tools off; closing and the query below
  // have no such check.
  if (!this->built.devtools) {
    return fail(ErrorKind::backend,
                fmt::format("developer tools are off for window {}", this->label));
  }
  webkit_web_inspector_show(webkit_web_view_get_inspector(this->view));
  // The flag is set at once rather than waiting for the inspector's signal, so is_devtools_open
  // agrees right after this call.
  this->state.devtools_open = true;
  return {};
}

Result<void> AppWindow::close_devtools() {
  webkit_web_inspector_close(webkit_web_view_get_inspector(this->view));
  this->state.devtools_open = false;
  return {};
}

Result<bool> AppWindow::is_devtools_open() {
  return this->state.devtools_open;
}

}  // namespace framework::backend_gtk
