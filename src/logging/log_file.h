#pragma once
// The active log file and its size-based rotation. Owned by the writer thread alone.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "logging/log_record.h"

namespace quelmor_desktop::logging {

// "quelmor-desktop.webkitgtk.log.jsonl"; rotated files append ".1" (newest) to ".5" (oldest).
std::string active_log_file_name();

struct LogFile {
  std::filesystem::path dir;
  std::uint64_t max_bytes = 10485760;
  std::uint64_t max_files = 5;
  std::uint64_t size = 0;  // bytes in the active file as last known
  int fd = -1;
  // A failed write left part of a line at the end of the file and it could not be cut off: the
  // next line starts with a line feed.
  bool ends_mid_line = false;

  LogFile() = default;
  explicit LogFile(std::filesystem::path directory) : dir(std::move(directory)) {}
  LogFile(LogFile&& other) noexcept;
  LogFile& operator=(LogFile&& other) noexcept;
  ~LogFile();
};

using IoResult = std::expected<void, std::error_code>;

// (Re)opens the active file, forces its mode to 0600 and takes its size. On failure the LogFile
// is left as it was.
IoResult open_log_file(LogFile& file);

// Writes the record as one line, rotating first when the line would take a non-empty file past
// `max_bytes`. With no file open, opens it first. A write that fails part-way is cut off again,
// so the file keeps ending with a whole line.
IoResult write_log_record(LogFile& file, const LogRecord& record);

// Writes the file through to permanent storage; nothing to do when no file is open.
IoResult sync_log_file(const LogFile& file);

}  // namespace quelmor_desktop::logging
