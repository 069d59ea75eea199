// Reads JSON lines {"level" (ERROR, WARN or INFO), "event", "message", "context"} on standard
// input and writes, for each, the log line the shell would write for that record ("time" and "pid"
// as they come). Lets case files of any origin be run against the real record builder and
// serialiser.

#include <iostream>
#include <optional>
#include <string>

#include "logging/log_record.h"

namespace {

std::optional<quelmor_desktop::logging::RecordLevel> record_level(std::string_view text) {
  using quelmor_desktop::logging::RecordLevel;
  for (const RecordLevel level : {RecordLevel::error, RecordLevel::warn, RecordLevel::info}) {
    if (quelmor_desktop::logging::record_level_text(level) == text) return level;
  }
  return std::nullopt;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  int status = 0;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    const auto input = nlohmann::json::parse(line, nullptr, false);
    if (input.is_discarded() || !input.is_object()) {
      std::cerr << "not a JSON object: " << line << '\n';
      status = 1;
      continue;
    }
    const auto text = [&](const char* key) { return input.value(key, std::string()); };
    const auto level = record_level(text("level"));
    if (!level) {
      std::cerr << "not a record level (ERROR, WARN or INFO): " << line << '\n';
      status = 1;
      continue;
    }
    const auto record = quelmor_desktop::logging::build_log_record(
        *level, text("event"), text("message"), input.value("context", nlohmann::json()));
    std::string out;
    quelmor_desktop::logging::append_log_record_json(out, record);
    out += '\n';
    std::cout << out;
  }
  return status;
}
