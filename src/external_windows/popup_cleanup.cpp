#include "external_windows/popup_cleanup.h"

#include "external_windows/popup_tasks.h"

namespace quelmor_desktop::external_windows {

void close_popups_on_window_destroyed(const framework::App& app, const std::string& prefix,
                                      const framework::WindowEvent& event) {
  if (!event.is<framework::WindowEvent::Destroyed>()) return;
  for (const auto& [label, window] : app.webview_windows()) {
    if (label.starts_with(prefix)) close_external_popup(app, label);
  }
}

}  // namespace quelmor_desktop::external_windows
