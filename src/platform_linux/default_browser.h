#pragma once
// The default browser: URLs handed to the desktop's handler for them.

#include <string_view>

#include "framework/plugins/opener.h"

namespace framework::platform_linux {

// Opens URLs through `xdg-open`, started with the URL as its one argument (no shell in between)
// and never waited for on the loop: its exit is watched by GLib. GIO's default-handler launch is
// not used because it reports success before the handler runs (and so loses "no browser"), needs a
// registered desktop handler where xdg-open also falls back to $BROWSER and the usual browsers,
// and cannot be told apart from a handler that exits at once. Without a recognised desktop
// xdg-open runs the browser itself and waits for it, so a launcher still running after
// STARTED_AFTER is taken as a browser that started; an exit before that decides by its status.
class XdgOpenLauncher final : public plugins::opener::UrlLauncher {
 public:
  static constexpr unsigned STARTED_AFTER_MS = 3000;

  // Main thread (the one that runs GLib's default main context); the answer comes there too.
  // The launcher, and the browser it starts, get the environment without the variables this
  // process keeps from its children (support/child_environment.h).
  void open_url(std::string_view url, plugins::opener::OpenAnswer answer) override;
};

}  // namespace framework::platform_linux
