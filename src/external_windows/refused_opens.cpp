#include "external_windows/refused_opens.h"

#include <set>
#include <utility>

#include "external_windows/popup_texts.h"
#include "support/log.h"

namespace quelmor_desktop::external_windows {
namespace {

// The two bounds have runs of their own: a page that floods links and popups in one gesture is
// told of both.
enum class Bound { links, popups };

// The windows in a run of refusals, by bound. Touched on the main thread only; window ids are
// never reused, so the id of a window that went while refusing can only miss.
struct RefusingWindows {
  // Managed state is handed out const; this one changes, on the main thread alone.
  mutable std::set<std::pair<framework::WindowId, Bound>> runs;
};

// Whether this refusal is the first of its run.
bool note(const framework::App& app, framework::WindowId window, Bound bound, bool refused) {
  // Registered on first use; a second registration keeps the first.
  if (app.try_state<RefusingWindows>() == nullptr) app.manage(RefusingWindows{});
  auto& runs = app.state<RefusingWindows>().runs;
  if (!refused) {
    runs.erase({window, bound});
    return false;
  }
  return runs.insert({window, bound}).second;
}

}  // namespace

void note_open_answer(const framework::App& app, framework::WindowId window,
                      const framework::Result<void>& opened) {
  const bool refused = !opened && opened.error().kind() == framework::ErrorKind::limit_reached;
  if (note(app, window, Bound::links, refused)) {
    support::log::warn(LOG_TARGET, "external_browser_open_refused");
  }
}

void note_popup_request(const framework::App& app, framework::WindowId window, bool refused) {
  if (note(app, window, Bound::popups, refused)) {
    support::log::warn(LOG_TARGET, "external_popup_refused");
  }
}

}  // namespace quelmor_desktop::external_windows
