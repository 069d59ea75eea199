#pragma once
// The process-wide log sink: a bounded queue to the writer thread, and the count of records that
// did not fit. Producers on any thread hand records over without ever blocking.

#include <atomic>
#include <cstdint>
#include <memory>
#include <variant>

#include "logging/log_record.h"
#include "support/log.h"
#include "support/mpsc_queue.h"
#include "support/once_cell.h"
#include "support/reply_slot.h"

namespace quelmor_desktop::logging {

inline constexpr std::size_t LOG_QUEUE_CAPACITY = 256;

struct FlushRequest {
  support::ReplySender<std::monostate> acknowledge;
};

using LogMessage = std::variant<LogRecord, FlushRequest>;

using DroppedCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// The sink, and the shell's logger behind the logging facade.
class DiagnosticLogger final : public support::log::Logger {
 public:
  DiagnosticLogger(support::mpsc::Sender<LogMessage> sender, DroppedCounter dropped)
      : sender(std::move(sender)), dropped(std::move(dropped)) {}

  bool enabled(const support::log::Metadata& metadata) const override;
  void log(const support::log::Message& message) override;
  void flush() override;

  support::mpsc::Sender<LogMessage> sender;
  DroppedCounter dropped;
};

// Set once by init_diagnostics; records are made only once it is set.
extern support::OnceCell<DiagnosticLogger> DIAGNOSTIC_LOGGER;

// Queues the record, or drops and counts it when the queue is full or closed.
void send_log_record(const DiagnosticLogger& logger, LogRecord record);

// Waits until the writer has written and synced everything queued before, at most 2 seconds;
// returns at once when the request cannot be queued.
void flush_diagnostics(const DiagnosticLogger& logger);

// The producers' entry, through DIAGNOSTIC_LOGGER: log_event builds a record and sends it,
// flush_diagnostics() flushes. Both do nothing while it is unset, so events from before the log
// exists are not kept for later.
void log_event(RecordLevel level, std::string_view event, std::string_view message = {},
               nlohmann::json context = nullptr);
void flush_diagnostics();

}  // namespace quelmor_desktop::logging
