#pragma once
// The test program's JSON-lines log, in the shape of the shell's diagnostics log (one object per
// line with "msg", "level", "message", "context", "pid"), so the harness reads both the same way.
// Messages of the logging facade arrive as "native_log" records with their target in the
// context; the web-view runtime's reload notice as "web_content_process_reloaded".

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace e2e {

// Opens (appends to) the log file and installs the facade logger. Once per process.
bool open_journal(const std::string& path);

// One record; any thread.
void record(std::string_view event, nlohmann::json context = nullptr,
            std::string_view level = "INFO", std::string_view message = "");

}  // namespace e2e
