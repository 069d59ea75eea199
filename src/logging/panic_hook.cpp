/*
 * Logs a panic as an ERROR record and flushes it before passing control to the hook installed
 * earlier, so the record reaches the file first unless the flush gives up.
 */
#include "logging/panic_hook.h"

#include <fmt/format.h>

#include "logging/log_sink.h"

namespace quelmor_desktop::logging {

void diagnostics_panic_hook(const support::PanicHook& previous, const support::PanicInfo& info) {
  std::string message = fmt::format("panicked at {}:{}:{}", info.file, info.line, info.column);
  if (info.message) message += fmt::format(":\n{}", *info.message);
  log_event(RecordLevel::error, "native_panic", message);
  flush_diagnostics();
  previous(info);
}

void install_diagnostics_panic_hook() {
  // The earlier hook is taken out and captured by value, so it still runs after the diagnostics
  // step.
  support::set_panic_hook([previous = support::take_panic_hook()](const support::PanicInfo& info) {
    diagnostics_panic_hook(previous, info);
  });
}

void log_update_installed(nlohmann::json context) {
  log_event(RecordLevel::info, "desktop_update_installed", "", std::move(context));
}

}  // namespace quelmor_desktop::logging
