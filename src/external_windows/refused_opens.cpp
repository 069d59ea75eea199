#include "external_windows/refused_opens.h"

#include <set>

#include "external_windows/popup_texts.h"
#include "support/log.h"

namespace quelmor_desktop::external_windows {
namespace {

// The windows in a run of refusals. Touched on the main thread only; window ids are never
// reused, so the id of a window that went while refusing can only miss.
struct RefusingWindows {
  // Managed state is handed out const; this one changes, on the main thread alone.
  mutable std::set<framework::WindowId> ids;
};

std::set<framework::WindowId>& refusing(const framework::App& app) {
  // Registered on first use; a second registration keeps the first.
  if (app.try_state<RefusingWindows>() == nullptr) app.manage(RefusingWindows{});
  return app.state<RefusingWindows>().ids;
}

}  // namespace

void note_open_answer(const framework::App& app, framework::WindowId window,
                      const framework::Result<void>& opened) {
  auto& windows = refusing(app);
  if (opened || opened.error().kind() != framework::ErrorKind::limit_reached) {
    windows.erase(window);
    return;
  }
  if (windows.insert(window).second) {
    support::log::warn(LOG_TARGET, "external_browser_open_refused");
  }
}

}  // namespace quelmor_desktop::external_windows
