#pragma once
// The manifests of the framework's own page commands and of its plugins' commands, one per part
// that offers page commands: "core:window", "core:webview" and "notification". The dialog,
// opener, updater and window-state plugins offer pages no command, so they have no manifest.

#include "framework/acl/manifest.h"

namespace framework::acl {

// Each command has "allow-<command>" and "deny-<command>". Only "notification" has a default set
// (its three harmless allows); the window and web-view commands act on the window, so each of
// them has to be granted by name.
Manifests framework_manifests();

}  // namespace framework::acl
