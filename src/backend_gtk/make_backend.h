#pragma once
// The backend that runs the framework on GTK 3 and WebKitGTK. This header includes no toolkit
// header, so the shell can make the backend without seeing GTK:
//
//   auto backend = framework::backend_gtk::make_backend({.application_id = id});
//   auto app = std::move(builder).build(std::move(context), backend, platform_services);
//   if (!app) support::fatal_stop("could not initialize quelmor", app.error().message());
//   return app->run(handle_run_event);
//
// The backend supplies the plugins' toolkit services (notifications, dialogs, the window-state
// store over the given StateFile); the platform's own (the default browser, the update client)
// are composed beside it by the program's entry point.
//
// Make it on the main thread: the thread that makes it is the one its event loop runs on.

#include <functional>
#include <memory>
#include <string>

#include "framework/backend.h"
#include "framework/plugins/window_state.h"

namespace framework::backend_gtk {

struct BackendOptions {
  // The application's identifier ("example.quelmor.desktop"): the name under which a running
  // instance is found again by a second launch, and the folder of the window-state file.
  std::string application_id;
  // The environment variable that overrides the choice of accelerated compositing ("on" or
  // "off"; otherwise it is chosen from the machine). None when empty.
  std::string hardware_acceleration_variable{};
  // Where the window-state plugin's states are kept; none: the plugin has no store.
  std::shared_ptr<framework::plugins::window_state::StateFile> window_state_file{};
  // Replaces the process with the application's program once the loop has ended (a restart);
  // returns only when it cannot, with why. None: a restart ends with a panic.
  std::function<std::string()> relaunch{};
};

std::shared_ptr<framework::Backend> make_backend(BackendOptions options);

}  // namespace framework::backend_gtk
