#include "external_windows/new_window_request.h"

#include "external_windows/popup_navigation.h"
#include "external_windows/popup_tasks.h"
#include "external_windows/popup_texts.h"
#include "external_windows/refused_opens.h"
#include "framework/webview_window_builder.h"
#include "support/log.h"

namespace quelmor_desktop::external_windows {

std::atomic<std::uint64_t> POPUP_COUNTER{1};

namespace {

bool is_web_or_mail(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// The hidden stand-by window the page receives as its new window. It gets none of an app
// window's scripts, hooks or frame: only the popup script and its own two hooks.
framework::NewWindowResponse create_popup(const framework::App& app, const std::string& parent,
                                          const support::Url& url,
                                          const framework::NewWindowFeatures& features) {
  const std::string label = popup_label(parent, POPUP_COUNTER.fetch_add(1));
  auto handed_off = std::make_shared<std::atomic<bool>>(false);
  framework::WebviewWindowBuilder builder(app, label, framework::WebviewUrl::external(url));
  builder.window_features(features)
      .title(std::string(POPUP_TITLE))
      .visible(false)
      .focused(false)
      .initialization_script_for_main_frame(std::string(POPUP_SCRIPT))
      .on_navigation([app, label, parent, handed_off](const support::Url& to) {
        return handle_popup_navigation(app, label, parent, handed_off, to);
      })
      .on_new_window(deny_popup_new_window);
  auto popup = builder.build();
  if (!popup) {
    support::log::error(LOG_TARGET, "external_popup_reservation_failed");
    return framework::NewWindowResponse::deny();
  }
  return framework::NewWindowResponse::create(std::move(*popup));
}

// The popups `parent` has now: those not yet destroyed, whatever they are doing. Labels sort,
// so they stand together in the snapshot.
std::size_t popups_of(const framework::App& app, std::string_view parent) {
  const std::string prefix = popup_label_prefix(parent);
  const auto windows = app.webview_windows();
  std::size_t count = 0;
  for (auto it = windows.lower_bound(prefix); it != windows.end() && it->first.starts_with(prefix);
       ++it) {
    ++count;
  }
  return count;
}

// Within the parent's bound; refused before a number is taken, since no popup is attempted.
framework::NewWindowResponse reserve_popup(const framework::App& app, const std::string& parent,
                                           const support::Url& url,
                                           const framework::NewWindowFeatures& features) {
  const bool refused = popups_of(app, parent) >= POPUPS_PER_WINDOW;
  if (const auto window = app.get_webview_window(parent)) {
    note_popup_request(app, window->id(), refused);
  }
  if (refused) return framework::NewWindowResponse::deny();
  return create_popup(app, parent, url, features);
}

}  // namespace

framework::NewWindowResponse handle_new_window_request(
    const framework::App& app, const std::string& parent_label, const support::Url& url,
    const framework::NewWindowFeatures& features) {
  // Exactly about:blank: with a fragment or a query it is not the sign-in pattern's blank window.
  if (url.href() == "about:blank") return reserve_popup(app, parent_label, url, features);
  if (is_web_or_mail(url.scheme())) {
    // Answered later: a browser that stays in the foreground must not hold this hook.
    open_with_default_app(app, parent_label, url, [](framework::Result<void> opened) {
      // The error may carry the URL, which the log must not hold.
      if (!open_settled(opened)) support::log::error(LOG_TARGET, "external_browser_open_failed");
    });
  }
  return framework::NewWindowResponse::deny();
}

framework::NewWindowResponse deny_popup_new_window(const support::Url&,
                                                   const framework::NewWindowFeatures&) {
  return framework::NewWindowResponse::deny();
}

}  // namespace quelmor_desktop::external_windows
