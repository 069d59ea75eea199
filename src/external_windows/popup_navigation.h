#pragma once
// The navigation hook of sign-in popups: the popup never loads a web page itself.

#include <string>

#include "external_windows/popup_tasks.h"
#include "framework/app.h"
#include "support/url.h"

namespace quelmor_desktop::external_windows {

// Main thread; true allows the navigation. The close marker destroys the popup, the popup's own
// blank page is allowed, and only the first web or mail navigation while no hand-off is pending
// or done goes to the default browser, as a URL of the popup's app window `parent`. Everything
// else is refused.
bool handle_popup_navigation(const framework::App& app, const std::string& label,
                             const std::string& parent, const HandedOff& handed_off,
                             const support::Url& url);

}  // namespace quelmor_desktop::external_windows
