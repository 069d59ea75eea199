#pragma once
// Panics reach the diagnostics log before the previously installed hook runs.

#include <nlohmann/json.hpp>

#include "support/panic.h"

namespace quelmor_desktop::logging {

// Records ERROR "native_panic" with "panicked at FILE:LINE:COL[:\nTEXT]", flushes (at most 2
// seconds), then runs `previous`.
void diagnostics_panic_hook(const support::PanicHook& previous, const support::PanicInfo& info);

// Takes the current hook and installs diagnostics_panic_hook in front of it.
void install_diagnostics_panic_hook();

// INFO "desktop_update_installed" with the given context (it names the installed version).
void log_update_installed(nlohmann::json context);

}  // namespace quelmor_desktop::logging
