/*
 * Classifies web view URLs as hosted, start or external, decides which top-frame navigations may
 * proceed, and logs each page load with its surface name and window label. page_surface compares
 * origins with the hosted URL, which is re-read from the compiled-in config on each call, and
 * otherwise falls back to a prefix test against START_PAGE_BASE. handle_page_load also resyncs the
 * window chrome once a load finishes.
 */
#include "main/page_loads.h"

#include "logging/log_sink.h"
#include "macos_chrome/window_chrome.h"
#include "main/desktop_config.h"
#include "start_page/start_page_url.h"

namespace quelmor_desktop {
namespace {

bool is_start_page(std::string_view href) {
  // This is a prefix match on the full href, so a start page with any path or query counts.
  return href.starts_with(START_PAGE_BASE);
}

}  // namespace

std::string_view page_surface_name(PageSurface surface) {
  switch (surface) {
    case PageSurface::hosted:
      return "hosted";
    case PageSurface::start:
      return "start";
    case PageSurface::external:
      return "external";
  }
  // This is reached only for a value outside the enumerators, such as a cast integer, which is
  // then reported as "external".
  return "external";
}

bool allow_main_navigation(const support::Url& url) {
  const std::string_view scheme = url.scheme();
  // These schemes pass for any host; file and custom schemes pass only for the start page.
  if (scheme == "http" || scheme == "https" || scheme == "blob" || scheme == "about") return true;
  return is_start_page(url.href());
}

PageSurface page_surface(const support::Url& url) {
  // Opaque origins (about:blank, custom schemes, files) never equal the hosted one.
  if (url.origin() == hosted_url().origin()) return PageSurface::hosted;
  if (is_start_page(url.href())) return PageSurface::start;
  return PageSurface::external;
}

void handle_page_load(const framework::WebviewWindow& window,
                      const framework::PageLoadPayload& load) {
  // Every event other than finished is logged as a start.
  const bool finished = load.event == framework::PageLoadEvent::finished;
  logging::log_event(
      logging::RecordLevel::info, finished ? "page_load_finished" : "page_load_started", "",
      {{"surface", page_surface_name(page_surface(load.url))}, {"window", window.label()}});
  // A page loaded while the window is in full screen learns it at once.
  if (finished) macos_chrome::sync_window_chrome(window);
}

}  // namespace quelmor_desktop
