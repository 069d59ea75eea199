#pragma once
// The one factory of app windows, and New Window's task.

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/app.h"
#include "framework/join_handle.h"
#include "framework/webview_window.h"
#include "support/url.h"

namespace quelmor_desktop {

// Numbers of "window-{n}", from 1, never reset.
extern std::atomic<std::uint64_t> WINDOW_COUNTER;

// A window on the start page for `target`, with the shell's options, page scripts and hooks. The
// framework's error comes back unchanged.
framework::Result<framework::WebviewWindow> create_app_window(const framework::App& app,
                                                              std::string label,
                                                              support::Url target);

// Opens "window-{n}" on the hosted URL; a failure is logged as "new_window_failed: ".
void new_window_task(framework::App app);
framework::JoinHandle<void> spawn_new_window_task(const framework::App& app);

}  // namespace quelmor_desktop
