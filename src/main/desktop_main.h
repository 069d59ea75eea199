#pragma once
// The program's start-up: the diagnostics log first, then the application, built on `backend`
// with the platform's plugin services beside the backend's.

#include <memory>

#include "config/generated_context.h"
#include "framework/app_builder.h"
#include "framework/backend.h"
#include "framework/plugin_services.h"

namespace quelmor_desktop {

// Never returns: the process ends when the event loop does.
[[noreturn]] void desktop_main(std::shared_ptr<framework::Backend> backend,
                               framework::PluginServices platform_services = {});

// The builder with everything the shell contributes, in start-up's order: the update state, the
// start page's scheme, the plugins (opener, notification, dialog, updater, window state), the
// menu-event handler, the page command's handler and the setup hook.
framework::AppBuilder shell_app_builder();

// Makes the application context on a thread with an 8 MiB stack and waits for it. A panic there
// ends the process with status 101.
ApplicationContext create_context_on_thread();

}  // namespace quelmor_desktop
