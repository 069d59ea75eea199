#pragma once
// The work of sign-in popups that waits: handing a popup's first web navigation to the default
// browser, and destroying popups. Both run as detached tasks on the async runtime, so neither
// ever blocks the main thread; the hand-off does not wait for the browser either, it goes on when
// the opener answers.

#include <atomic>
#include <memory>
#include <string>

#include "framework/app.h"
#include "framework/error.h"
#include "framework/join_handle.h"
#include "framework/plugins/opener.h"
#include "support/url.h"

namespace quelmor_desktop::external_windows {

// True while a popup's hand-off to the default browser is under way or after it succeeded;
// shared by the popup's navigation hook and its hand-off tasks.
using HandedOff = std::shared_ptr<std::atomic<bool>>;

// The opener plugin's open of the URL's serialisation for a page of the app window `window`,
// within that window's bound on waiting URLs. Returns at once; `answer` runs exactly once, on the
// main thread, or at once on the caller's thread when the open cannot even be started. A refused
// URL (ErrorKind::limit_reached) is recorded here (refused_opens.h); ErrorKind::window_not_found
// says that the window went before the URL was started.
void open_with_default_app(const framework::App& app, const std::string& window,
                           const support::Url& url, framework::plugins::opener::OpenAnswer answer);
// Whether that answer leaves nothing for its caller to report: the URL opened, was refused
// (recorded already), or outlived the window that asked for it.
bool open_settled(const framework::Result<void>& opened);

// Starts destroying the popup and returns at once; any thread.
void close_external_popup(framework::App app, std::string label);
// Destroys the popup when it still exists.
void close_external_popup_task(const framework::App& app, const std::string& label);

// Starts opening `url` in the default browser for the popup `label` of the app window `parent`,
// counted against the parent's waiting URLs; once that answers, destroys the popup (also when the
// URL was refused or the parent is gone), or, when the browser cannot be opened, clears
// `handed_off` (a later navigation tries again) and shows the popup with the failure text from a
// task of its own.
void browser_hand_off_task(const framework::App& app, const support::Url& url,
                           const std::string& label, const std::string& parent,
                           const HandedOff& handed_off);

framework::JoinHandle<void> spawn_close_external_popup_task(framework::App app, std::string label);
framework::JoinHandle<void> spawn_browser_hand_off_task(framework::App app, support::Url url,
                                                        std::string label, std::string parent,
                                                        HandedOff handed_off);

}  // namespace quelmor_desktop::external_windows
