/*
 * Producers reach the writer thread through the queue held by DIAGNOSTIC_LOGGER, building records
 * on their own thread and handing them over with try_send. A full or closed queue costs the
 * record, not a wait. Only a flush waits, for the writer's acknowledgement.
 */
#include "logging/log_sink.h"

#include <chrono>

namespace quelmor_desktop::logging {

support::OnceCell<DiagnosticLogger> DIAGNOSTIC_LOGGER;

void send_log_record(const DiagnosticLogger& logger, LogRecord record) {
  if (!logger.sender.try_send(std::move(record))) {
    logger.dropped->fetch_add(1, std::memory_order_relaxed);
  }
}

void flush_diagnostics(const DiagnosticLogger& logger) {
  auto [acknowledge, wait] = support::reply_channel<std::monostate>();
  if (!logger.sender.try_send(FlushRequest{std::move(acknowledge)})) return;
  // Timeout and acknowledgement are treated alike, so a slow writer holds the caller for at most 2
  // seconds.
  static_cast<void>(wait.wait_for(std::chrono::seconds(2)));
}

void log_event(RecordLevel level, std::string_view event, std::string_view message,
               nlohmann::json context) {
  if (const DiagnosticLogger* logger = DIAGNOSTIC_LOGGER.get()) {
    send_log_record(*logger, build_log_record(level, event, message, std::move(context)));
  }
}

void flush_diagnostics() {
  if (const DiagnosticLogger* logger = DIAGNOSTIC_LOGGER.get()) flush_diagnostics(*logger);
}

}  // namespace quelmor_desktop::logging
