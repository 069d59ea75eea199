#pragma once
// The body of the writer thread "desktop-jsonl": the one owner of the log files.

#include "logging/log_file.h"
#include "logging/log_sink.h"

namespace quelmor_desktop::logging {

inline constexpr std::string_view LOG_WRITE_FAILED_NOTICE =
    "quelmor_desktop_log_write_failed: local diagnostics unavailable\n";

// Writes messages in queue order until the queue closes. Before each message it reports the
// records dropped since the last one. The first failed write or sync prints a notice on standard
// error, once per process.
void run_log_writer(support::mpsc::Receiver<LogMessage> receiver, LogFile file,
                    DroppedCounter dropped);

}  // namespace quelmor_desktop::logging
