/*
 * Writes the test program's JSON-lines log: `record` turns each event into one object, serialises
 * it on a single line and appends it to a file shared under one mutex. `open_journal` must run
 * first, since it opens that file and installs a facade logger that forwards every message through
 * `record`. Until then `journal_file` is null and records are dropped. The logger writes the
 * web-view runtime's reload notice as a WARN "web_content_process_reloaded" record and every other
 * message as "native_log" with its own level name.
 */
#include "journal.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "framework/log_targets.h"
#include "support/log.h"

namespace e2e {
namespace {

std::mutex journal_mutex;
std::FILE* journal_file = nullptr;

class JournalLogger final : public support::log::Logger {
 public:
  bool enabled(const support::log::Metadata&) const override { return true; }
  void log(const support::log::Message& message) override {
    const auto& metadata = message.metadata;
    const bool reloaded = metadata.target == framework::WEBVIEW_RUNTIME_TARGET &&
                          message.text == framework::WEBVIEW_RELOADED_NOTICE;
    record(reloaded ? "web_content_process_reloaded" : "native_log",
           {{"target", std::string(metadata.target)}},
           reloaded ? "WARN" : support::log::level_name(metadata.level), message.text);
  }
  void flush() override {
    std::lock_guard lock(journal_mutex);
    if (journal_file != nullptr) std::fflush(journal_file);
  }
};

}  // namespace

bool open_journal(const std::string& path) {
  journal_file = std::fopen(path.c_str(), "a");
  if (journal_file == nullptr) return false;
  // Static, so the installed logger lives for the rest of the process.
  static JournalLogger logger;
  if (!support::log::set_logger(logger)) return false;
  support::log::set_max_level(support::log::LevelFilter::debug);
  return true;
}

void record(std::string_view event, nlohmann::json context, std::string_view level,
            std::string_view message) {
  const nlohmann::json line = {{"msg", std::string(event)},
                               {"level", std::string(level)},
                               {"message", std::string(message)},
                               {"context", std::move(context)},
                               {"pid", static_cast<long>(::getpid())}};
  // Indent -1 keeps the object on one line, and the replace handler turns invalid UTF-8 in the
  // message or context into U+FFFD instead of throwing.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard lock(journal_mutex);
  // Checked under the lock, so a record made before `open_journal` succeeds is dropped rather than
  // written.
  if (journal_file == nullptr) return;
  std::fputs(text.c_str(), journal_file);
  std::fputc('\n', journal_file);
  // Flushed per line: the harness reads the file while the program runs.
  std::fflush(journal_file);
}

}  // namespace e2e
