#pragma once
// The process-wide logging facade: one global logger, installed once, and a maximum level. Code
// logs with a target (the text naming its source) and a format string; the text is formatted only
// once the level and the logger's `enabled` answer let the message through.

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

namespace support::log {

enum class Level : std::uint8_t { error = 1, warn, info, debug, trace };
enum class LevelFilter : std::uint8_t { off = 0, error, warn, info, debug, trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

struct Metadata {
  Level level;
  std::string_view target;
};

struct Message {
  Metadata metadata;
  std::string_view text;
};

class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(const Metadata& metadata) const = 0;
  virtual void log(const Message& message) = 0;
  virtual void flush() = 0;
};

enum class SetLoggerError { already_set };

// The facade keeps the logger for the rest of the process, so it must live that long; a second
// installation is refused and leaves the first in place.
std::expected<void, SetLoggerError> set_logger(Logger& logger);
void set_max_level(LevelFilter level);
LevelFilter max_level();

// The installed logger, or one that accepts nothing.
Logger& logger();

inline bool passes_max_level(Level level) {
  return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(max_level());
}

template <typename... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> format,
           Args&&... args) {
  if (!passes_max_level(level)) return;
  const Metadata metadata{level, target};
  Logger& sink = logger();
  if (!sink.enabled(metadata)) return;
  const std::string text = fmt::format(format, std::forward<Args>(args)...);
  sink.log({metadata, text});
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::trace, target, format, std::forward<Args>(args)...);
}

inline void flush() {
  logger().flush();
}

}  // namespace support::log
