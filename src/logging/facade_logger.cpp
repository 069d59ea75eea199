// The shell's logger behind the logging facade: DiagnosticLogger's facade operations.

#include "framework/log_targets.h"
#include "logging/log_sink.h"
#include "logging/shell_log_target.h"

namespace quelmor_desktop::logging {
namespace {

// Errors and warnings pass from any target. Other levels pass only from the shell's targets (any
// target starting with its prefix) or from the web-view runtime target, so a debug message from
// another library is refused.
bool accepts(const support::log::Metadata& metadata) {
  using support::log::Level;
  if (metadata.level == Level::error || metadata.level == Level::warn) return true;
  return metadata.target.starts_with(SHELL_LOG_TARGET) ||
         metadata.target == framework::WEBVIEW_RUNTIME_TARGET;
}

// Only error, warn and info are left by the time a message becomes a record.
RecordLevel record_level(support::log::Level level) {
  using support::log::Level;
  if (level == Level::error) return RecordLevel::error;
  if (level == Level::warn) return RecordLevel::warn;
  return RecordLevel::info;
}

}  // namespace

bool DiagnosticLogger::enabled(const support::log::Metadata& metadata) const {
  return accepts(metadata);
}

void DiagnosticLogger::log(const support::log::Message& message) {
  using support::log::Level;
  const auto& metadata = message.metadata;
  if (!accepts(metadata)) return;
  // The runtime's reload notice is the one message kept at debug or trace level. It is recorded as
  // a warning under its own event name.
  const bool reloaded = metadata.target == framework::WEBVIEW_RUNTIME_TARGET &&
                        message.text == framework::WEBVIEW_RELOADED_NOTICE;
  // Other debug and trace messages from accepted targets stop here, so only error, warn and info
  // reach record_level.
  if (!reloaded && (metadata.level == Level::debug || metadata.level == Level::trace)) return;
  const RecordLevel level = reloaded ? RecordLevel::warn : record_level(metadata.level);
  const std::string_view event = reloaded ? "web_content_process_reloaded" : "native_log";
  // The source target travels along as a field of the record.
  send_log_record(*this, build_log_record(level, event, message.text,
                                          {{"target", std::string(metadata.target)}}));
}

void DiagnosticLogger::flush() {
  flush_diagnostics(*this);
}

}  // namespace quelmor_desktop::logging
