/*
 * Holds the facade's state: an atomic pointer to the installed logger, which starts as one that
 * accepts nothing, and an atomic maximum level that starts at off, so no message passes until
 * set_max_level raises it.
 */
#include "support/log.h"

#include <atomic>

namespace support::log {
namespace {

class NoLogger final : public Logger {
 public:
  // Answering false makes write return before formatting anything.
  bool enabled(const Metadata&) const override { return false; }
  void log(const Message&) override {}
  void flush() override {}
};

NoLogger no_logger;
std::atomic<Logger*> installed{&no_logger};
std::atomic<LevelFilter> maximum{LevelFilter::off};

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error:
      return "ERROR";
    case Level::warn:
      return "WARN";
    case Level::info:
      return "INFO";
    case Level::debug:
      return "DEBUG";
    case Level::trace:
      return "TRACE";
  }
  // Reached only for a value outside the named levels.
  return "TRACE";
}

std::expected<void, SetLoggerError> set_logger(Logger& logger) {
  Logger* expected = &no_logger;
  // Succeeds only while the pointer still holds no_logger, so one installation wins even when
  // threads race.
  if (!installed.compare_exchange_strong(expected, &logger, std::memory_order_acq_rel)) {
    return std::unexpected(SetLoggerError::already_set);
  }
  return {};
}

void set_max_level(LevelFilter level) {
  // Relaxed is enough because the level is a lone value with no other data published with it.
  maximum.store(level, std::memory_order_relaxed);
}
LevelFilter max_level() {
  return maximum.load(std::memory_order_relaxed);
}
Logger& logger() {
  // Acquire pairs with the exchange in set_logger, so the installed logger's construction is
  // visible to the thread that uses it.
  return *installed.load(std::memory_order_acquire);
}

}  // namespace support::log
