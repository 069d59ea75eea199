#include "logging/log_writer.h"

#include <unistd.h>

#include <string>

namespace quelmor_desktop::logging {
namespace {

void print_write_failure_notice() {
  ssize_t ignored =
      ::write(STDERR_FILENO, LOG_WRITE_FAILED_NOTICE.data(), LOG_WRITE_FAILED_NOTICE.size());
  static_cast<void>(ignored);
}

struct Handle {
  LogFile& file;

  IoResult operator()(const LogRecord& record) { return write_log_record(file, record); }
  IoResult operator()(FlushRequest& flush) {
    IoResult synced = sync_log_file(file);
    // A waiter that gave up is no error.
    flush.acknowledge.send(std::monostate{});
    return synced;
  }
};

}  // namespace

void run_log_writer(support::mpsc::Receiver<LogMessage> receiver, LogFile file,
                    DroppedCounter dropped) {
  // The writer lives as long as the process, so this prints at most once per run.
  bool notified = false;
  while (std::optional<LogMessage> message = receiver.recv()) {
    if (const std::uint64_t count = dropped->exchange(0); count != 0) {
      // Its own failure is not reported: the next write will tell.
      static_cast<void>(
          write_log_record(file, build_log_record(RecordLevel::warn, "log_records_dropped",
                                                  std::to_string(count), nullptr)));
    }
    if (!std::visit(Handle{file}, *message) && !notified) {
      notified = true;
      print_write_failure_notice();
    }
  }
}

}  // namespace quelmor_desktop::logging
