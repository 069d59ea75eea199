#pragma once
// The diagnostics record: one JSON object per line of the log, with eleven fixed keys.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "config/app_identity.h"
#include "logging/record_level.h"
#include "support/platform.h"

namespace quelmor_desktop::logging {

inline constexpr std::string_view SERVICE = "quelmor-desktop";
// The web-view framework the shell runs on; the active log file's name carries it too.
inline constexpr std::string_view RUNTIME = "webkitgtk";
inline constexpr std::string_view RUNTIME_OS = support::platform::OS;
inline constexpr std::string_view RUNTIME_ARCH = support::platform::ARCH;

struct LogRecord {
  std::string_view app_version = identity::version();
  nlohmann::json context;  // null when the producer has none
  RecordLevel level = RecordLevel::info;
  std::string message;  // sanitised
  std::string msg;      // the event name
  std::int64_t pid = 0;
  std::string_view runtime = RUNTIME;
  std::string_view runtime_arch = RUNTIME_ARCH;
  std::string_view runtime_os = RUNTIME_OS;
  std::string_view service = SERVICE;
  std::string time;  // RFC 3339 in UTC; empty when it cannot be formatted
};

// Never fails. The first call of the process compiles the redaction patterns.
LogRecord build_log_record(RecordLevel level, std::string_view event, std::string_view message,
                           nlohmann::json context);

// Appends the record as one compact JSON object, keys in byte order (also inside "context").
void append_log_record_json(std::string& out, const LogRecord& record);

}  // namespace quelmor_desktop::logging
