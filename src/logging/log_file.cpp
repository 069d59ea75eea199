#include "logging/log_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quelmor_desktop::logging {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

// The error of a missing log file, with the text the diagnostics report for it.
class LogFileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "desktop-log"; }
  std::string message(int) const override { return "desktop log file is unavailable"; }
};
const LogFileCategory log_file_category;

template <typename Call>
int retry_interrupted(Call call) {
  int rc;
  do rc = call();
  while (rc == -1 && errno == EINTR);
  return rc;
}

std::filesystem::path numbered(const LogFile& file, std::uint64_t n) {
  const std::string name = active_log_file_name();
  return file.dir / (n == 0 ? name : fmt::format("{}.{}", name, n));
}

IoResult rotate(LogFile& file) {
  // Close first, so that a failure below leaves no descriptor behind.
  if (const int old = std::exchange(file.fd, -1); old != -1) ::close(old);
  if (::unlink(numbered(file, file.max_files).c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(last_error());
  }
  for (std::uint64_t n = file.max_files; n >= 1; --n) {
    if (::rename(numbered(file, n - 1).c_str(), numbered(file, n).c_str()) != 0 &&
        errno != ENOENT) {
      return std::unexpected(last_error());
    }
  }
  return open_log_file(file);
}

IoResult write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::string active_log_file_name() {
  return fmt::format("quelmor-desktop.{}.log.jsonl", RUNTIME);
}

LogFile::LogFile(LogFile&& other) noexcept
    : dir(std::move(other.dir)),
      max_bytes(other.max_bytes),
      max_files(other.max_files),
      size(other.size),
      fd(std::exchange(other.fd, -1)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    if (fd != -1) ::close(fd);
    dir = std::move(other.dir);
    max_bytes = other.max_bytes;
    max_files = other.max_files;
    size = other.size;
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

LogFile::~LogFile() {
  if (fd != -1) ::close(fd);
}

IoResult open_log_file(LogFile& file) {
  const std::filesystem::path path = file.dir / active_log_file_name();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd == -1) return std::unexpected(last_error());
  struct stat status {};
  if (retry_interrupted([&] { return ::fchmod(fd, 0600); }) != 0 || ::fstat(fd, &status) != 0) {
    const std::error_code error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  file.size = static_cast<std::uint64_t>(status.st_size);
  if (file.fd != -1) ::close(file.fd);
  file.fd = fd;
  return {};
}

IoResult write_log_record(LogFile& file, const LogRecord& record) {
  std::string line;
  // Room for the fixed members and the texts, so the line is built without growing.
  line.reserve(256 + record.message.size() + record.msg.size());
  append_log_record_json(line, record);
  line += '\n';
  if (file.size != 0 && file.size + line.size() > file.max_bytes) {
    if (auto rotated = rotate(file); !rotated) return rotated;
  }
  if (file.fd == -1) return std::unexpected(std::error_code(1, log_file_category));
  if (auto written = write_all(file.fd, line); !written) return written;
  file.size += line.size();
  return {};
}

IoResult sync_log_file(const LogFile& file) {
  if (file.fd == -1) return {};
  // Linux has no F_FULLFSYNC; fsync is its nearest equivalent and reaches the device.
  if (retry_interrupted([&] { return ::fsync(file.fd); }) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

}  // namespace quelmor_desktop::logging
