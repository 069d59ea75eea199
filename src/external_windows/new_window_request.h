#pragma once
// What an app window's pages get when they ask for a new window: a hidden sign-in popup for a
// blank window, the default application for a web or mail link, nothing otherwise.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/app.h"
#include "framework/new_window.h"
#include "support/url.h"

namespace quelmor_desktop::external_windows {

// Popups one app window may have at a time, hidden or showing the failure text; a blank-window
// request past it is denied, as a popup blocker refuses, with one record for the run
// (refused_opens.h). A sign-in needs one, two when the user starts it again while the first is
// still being handed off; each popup is a web view that is built on the main thread during the
// page's call and holds its memory until it goes, so the bound stays small: a gesture that asks
// for hundreds gets four.
inline constexpr std::size_t POPUPS_PER_WINDOW = 4;

// Numbers of the popups, from 1, shared by every parent window and never reused in a run; a
// number is used up before its popup is built.
extern std::atomic<std::uint64_t> POPUP_COUNTER;

// The new-window hook of the app window `parent_label`; main thread. A blank window gets a hidden
// popup while the window has fewer than POPUPS_PER_WINDOW. A web or mail link is handed to the
// default application, within the window's bound on waiting URLs, and denied without waiting for
// the launcher.
framework::NewWindowResponse handle_new_window_request(
    const framework::App& app, const std::string& parent_label, const support::Url& url,
    const framework::NewWindowFeatures& features);

// The new-window hook of popups: a popup never opens windows of its own.
framework::NewWindowResponse deny_popup_new_window(const support::Url& url,
                                                   const framework::NewWindowFeatures& features);

}  // namespace quelmor_desktop::external_windows
