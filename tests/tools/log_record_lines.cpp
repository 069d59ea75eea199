// Reads JSON lines {"level", "event", "message", "context"} on standard input and writes, for each,
// the log line the shell would write for that record ("time" and "pid" as they come). Lets case
// files of any origin be run against the real record builder and serialiser.

#include <iostream>
#include <string>

#include "logging/log_record.h"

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
    const auto record = quelmor_desktop::logging::build_log_record(
        text("level"), text("event"), text("message"), input.value("context", nlohmann::json()));
    std::string out;
    quelmor_desktop::logging::append_log_record_json(out, record);
    out += '\n';
    std::cout << out;
  }
  return status;
}
