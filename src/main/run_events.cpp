/*
 * Handles the app's run events. On exit it records "app_exited" and flushes the diagnostics log.
 * On a reopen with no visible windows it brings back "main", showing and focusing the existing
 * window, or creating one at the hosted URL if none exists. keep_window_state keeps popup labels
 * out of the window-state plugin.
 */
#include "main/run_events.h"

#include "external_windows/popup_texts.h"
#include "logging/log_sink.h"
#include "logging/shell_log_target.h"
#include "main/desktop_config.h"
#include "main/window_factory.h"
#include "support/log.h"

namespace quelmor_desktop {
namespace {

void reopen_main(const framework::App& app) {
  if (auto main = app.get_webview_window("main")) {
    auto shown = main->show();
    // Focus is tried only after show succeeds, so the logged error is the first step that failed.
    if (shown) shown = main->set_focus();
    if (!shown) support::log::error(logging::SHELL_LOG_TARGET, "reopen_failed: {}", shown.error());
    return;
  }
  // A newly created window gets the label "main" again, so later reopens find it.
  if (auto created = create_app_window(app, "main", hosted_url()); !created) {
    support::log::error(logging::SHELL_LOG_TARGET, "reopen_failed: {}", created.error());
  }
}

}  // namespace

void handle_run_event(const framework::App& app, framework::RunEvent event) {
  if (event.is<framework::RunEvent::Exit>()) {
    logging::log_event(logging::RecordLevel::info, "app_exited");
    logging::flush_diagnostics();
  } else if (const auto* reopen = event.get_if<framework::RunEvent::Reopen>()) {
    // All other run events are ignored.
    if (!reopen->has_visible_windows) reopen_main(app);
  }
}

bool keep_window_state(std::string_view label) {
  return !label.starts_with(external_windows::POPUP_LABEL_PREFIX);
}

}  // namespace quelmor_desktop
