#pragma once
// Everything the Linux services give a program, made in one call at its entry point: the plugins'
// default browser and update client, and what the toolkit backend is handed (the window-state
// file, the relaunch after an update).

#include <functional>
#include <memory>
#include <string>

#include "framework/plugin_services.h"
#include "framework/plugins/window_state.h"

namespace framework::platform_linux {

struct LinuxServices {
  // For the application builder, beside the backend's own.
  PluginServices plugins;
  std::shared_ptr<plugins::window_state::StateFile> window_state_file;
  std::function<std::string()> relaunch;
};

// Call it first thing in main: the update client and the restart need the running program's
// bundle, found while /proc/self/exe still names it (once an update has been swapped in, it names
// the removed old tree).
LinuxServices linux_services(std::string application_id);

}  // namespace framework::platform_linux
