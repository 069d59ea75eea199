#pragma once
// The backend that runs the framework on GTK 3 and WebKitGTK. This header includes no toolkit
// header, so the shell can make the backend without seeing GTK:
//
//   const std::string id = context.identifier;
//   auto backend = framework::gtk::make_backend({.application_id = id});
//   auto app = std::move(builder).build(std::move(context), backend);
//   if (!app) support::fatal_stop("could not initialize quelmor", app.error().message());
//   return app->run(handle_run_event);
//
// Make it on the main thread: the thread that makes it is the one its event loop runs on.

#include <memory>
#include <string>

#include "framework/backend.h"

namespace framework::gtk {

struct BackendOptions {
  // The application's identifier ("example.quelmor.desktop"): the name under which a running
  // instance is found again by a second launch, and the folder of the window-state file.
  std::string application_id;
  // The environment variable that overrides the choice of accelerated compositing ("on" or
  // "off"; otherwise it is chosen from the machine). None when empty.
  std::string hardware_acceleration_variable{};
};

std::shared_ptr<framework::Backend> make_backend(BackendOptions options);

}  // namespace framework::gtk
