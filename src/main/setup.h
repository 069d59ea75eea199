#pragma once
// The setup hook: what start-up finishes once the event loop runs.

#include "framework/acl/capability.h"
#include "framework/app.h"

namespace quelmor_desktop {

// Grants the shell's page scripts their commands, installs the native menu, opens "main" and
// starts the automatic update check. The first failing step is the result.
framework::Result<void> setup_app(const framework::App& app);

// The two capabilities the hook adds, for the hosted origin and the start page in "main" and
// "window-*".
framework::acl::Capability desktop_diagnostics_capability();
framework::acl::Capability macos_window_chrome_capability();

}  // namespace quelmor_desktop
