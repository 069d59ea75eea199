#include "external_windows/popup_navigation.h"

#include "external_windows/popup_texts.h"

namespace quelmor_desktop::external_windows {

bool handle_popup_navigation(const framework::App& app, const std::string& label,
                             const std::string& parent, const HandedOff& handed_off,
                             const support::Url& url) {
  const std::string href = url.href();
  if (href == CLOSE_MARKER) {
    close_external_popup(app, label);
    return false;
  }
  if (href == "about:blank") return true;
  const std::string_view scheme = url.scheme();
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return false;
  // One step for check and set, so two navigations cannot both start a hand-off.
  if (handed_off->exchange(true)) return false;
  spawn_browser_hand_off_task(app, url, label, parent, handed_off);
  return false;
}

}  // namespace quelmor_desktop::external_windows
