#include "external_windows/popup_tasks.h"

#include "external_windows/popup_texts.h"
#include "external_windows/refused_opens.h"
#include "framework/plugins/opener.h"
#include "framework/runtime.h"
#include "support/log.h"

namespace quelmor_desktop::external_windows {

bool open_settled(const framework::Result<void>& opened) {
  return opened || opened.error().kind() == framework::ErrorKind::limit_reached ||
         opened.error().kind() == framework::ErrorKind::window_not_found;
}

void open_with_default_app(const framework::App& app, const std::string& window,
                           const support::Url& url, framework::plugins::opener::OpenAnswer answer) {
  // Looked up rather than required: a missing plugin is an open that failed, not a panic in a
  // hook on the main thread.
  const auto* opener = app.try_state<framework::plugins::opener::Opener>();
  if (opener == nullptr) {
    answer(framework::fail(framework::ErrorKind::plugin, "the opener plugin is not registered"));
    return;
  }
  const auto asking = app.get_webview_window(window);
  if (!asking) {
    answer(framework::fail(framework::ErrorKind::window_not_found,
                           "the window that asked for the URL is gone"));
    return;
  }
  // The answer is shared so that an open refused before it was posted still gets it.
  auto shared = std::make_shared<framework::plugins::opener::OpenAnswer>(std::move(answer));
  auto started = opener->open_url_for(
      app, *asking, url.href(), [app, id = asking->id(), shared](framework::Result<void> opened) {
        note_open_answer(app, id, opened);
        (*shared)(std::move(opened));
      });
  if (!started && *shared) (*shared)(std::move(started));
}

void close_external_popup(framework::App app, std::string label) {
  spawn_close_external_popup_task(std::move(app), std::move(label));
}

void close_external_popup_task(const framework::App& app, const std::string& label) {
  const auto popup = app.get_webview_window(label);
  if (!popup) return;  // gone already
  // Another close (the page's, the parent's, a hand-off's) may have won since the lookup; a
  // popup that is gone needs no report.
  if (auto destroyed = popup->destroy();
      !destroyed && destroyed.error().kind() != framework::ErrorKind::window_not_found) {
    support::log::error(LOG_TARGET, "external_popup_close_failed");
  }
}

namespace {

void show_hand_off_failure(const framework::App& app, const std::string& label) {
  const auto popup = app.get_webview_window(label);
  if (!popup) return;
  if (!popup->eval(failure_script()) || !popup->show() || !popup->set_focus()) {
    support::log::error(LOG_TARGET, "external_browser_error_display_failed");
  }
}

}  // namespace

void browser_hand_off_task(const framework::App& app, const support::Url& url,
                           const std::string& label, const std::string& parent,
                           const HandedOff& handed_off) {
  open_with_default_app(app, parent, url, [app, label, handed_off](framework::Result<void> opened) {
    // Also when refused or its window is gone: the popup has nothing left to wait for. The flag
    // stays set: navigations until the popup is gone find the hand-off done.
    if (open_settled(opened)) {
      close_external_popup(app, label);
      return;
    }
    handed_off->store(false);
    support::log::error(LOG_TARGET, "external_browser_open_failed");
    // The answer may come on the main thread, where the window calls below must not wait.
    framework::runtime::spawn([app, label] { show_hand_off_failure(app, label); });
  });
}

framework::JoinHandle<void> spawn_close_external_popup_task(framework::App app, std::string label) {
  return framework::runtime::spawn(
      [app = std::move(app), label = std::move(label)] { close_external_popup_task(app, label); });
}

framework::JoinHandle<void> spawn_browser_hand_off_task(framework::App app, support::Url url,
                                                        std::string label, std::string parent,
                                                        HandedOff handed_off) {
  return framework::runtime::spawn([app = std::move(app), url = std::move(url),
                                    label = std::move(label), parent = std::move(parent),
                                    handed_off = std::move(handed_off)] {
    browser_hand_off_task(app, url, label, parent, handed_off);
  });
}

}  // namespace quelmor_desktop::external_windows
