#include "main/menu_actions.h"

#include <optional>

#include "logging/log_sink.h"
#include "logging/shell_log_target.h"
#include "main/desktop_config.h"
#include "main/window_factory.h"
#include "start_page/start_page_url.h"
#include "support/log.h"
#include "updater/update_check.h"
#include "updater/update_menu_item.h"

namespace quelmor_desktop {
namespace {

using framework::Result;
using framework::WebviewWindow;

// The first window, in the listing's order, that says it has focus; an error counts as no.
std::optional<WebviewWindow> focused_window(const framework::App& app) {
  for (const auto& [label, window] : app.webview_windows()) {
    if (window.is_focused().value_or(false)) return window;
  }
  return std::nullopt;
}

// A page that does not answer loses its web process to the navigation (the framework replaces it).
Result<void> go_home(const WebviewWindow& window) {
  return window.navigate(start_page_url(hosted_url().href()));
}

Result<void> reload(const WebviewWindow& window) {
  // A blank page has nothing to reload; it goes back to the start page.
  if (auto current = window.url()) {
    if (auto url = support::Url::parse(*current); url && url->scheme() == "about") {
      return go_home(window);
    }
  }
  // A page stuck in a script would never run the reload it is handed; the web view reloads it
  // in a fresh process instead.
  if (!window.is_responsive().value_or(true)) return window.reload();
  return window.eval("location.reload()");
}

void toggle_devtools(const WebviewWindow& window) {
  if (window.is_devtools_open().value_or(false)) {
    static_cast<void>(window.close_devtools());
  } else {
    static_cast<void>(window.open_devtools());
  }
}

std::optional<Result<void>> act(const WebviewWindow& window, std::string_view id) {
  if (id == "home") return go_home(window);
  if (id == "reload") return reload(window);
  if (id == "back") return window.eval("history.back()");
  if (id == "forward") return window.eval("history.forward()");
  if (id == "find") return window.eval("window.__quelmorFind.open()");
  if (id == "zoom-in") return window.eval(ZOOM_IN_SCRIPT);
  if (id == "zoom-out") return window.eval(ZOOM_OUT_SCRIPT);
  if (id == "zoom-reset") return window.eval(ZOOM_RESET_SCRIPT);
  if (id == "devtools") toggle_devtools(window);
  return std::nullopt;
}

}  // namespace

void handle_native_menu_action(const framework::App& app, std::string id) {
  logging::log_event(logging::RecordLevel::info, "native_menu_action", id);
  if (id == "new") {
    spawn_new_window_task(app);  // detached: dropping the handle lets it run on
    return;
  }
  if (id == updater::CHECK_UPDATES_ID) {
    updater::start_update_check(app, /*manual=*/true);
    return;
  }
  const auto window = focused_window(app);
  if (!window) return;
  if (auto result = act(*window, id); result && !*result) {
    support::log::error(logging::SHELL_LOG_TARGET, "native_menu_action_failed: {}",
                        result->error());
  }
}

}  // namespace quelmor_desktop
