#pragma once
// The three levels a diagnostics record can carry. The facade's debug and trace never reach the
// log, so they have no place here.

#include <cstdint>
#include <string_view>

namespace quelmor_desktop::logging {

enum class RecordLevel : std::uint8_t { error, warn, info };

// The record's "level": "ERROR", "WARN" or "INFO".
constexpr std::string_view record_level_text(RecordLevel level) {
  switch (level) {
    case RecordLevel::error:
      return "ERROR";
    case RecordLevel::warn:
      return "WARN";
    case RecordLevel::info:
      break;
  }
  return "INFO";
}

}  // namespace quelmor_desktop::logging
