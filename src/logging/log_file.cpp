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
  // An unfinished line went with the file that was moved away.
  file.ends_mid_line = false;
  return open_log_file(file);
}

// `written` counts the bytes that reached the file, also when the write fails.
IoResult write_all(int fd, std::string_view bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    written += static_cast<std::size_t>(n);
  }
  return {};
}

// After a write that stopped part-way (a full disk), cuts the part off again so the file ends
// with a whole line. The part is at the end of the file, since it is opened for appending. When
// the cut fails, the part stays and is counted, and the next line starts on a line of its own.
void cut_partial_line(LogFile& file, std::string_view line, std::size_t written) {
  struct stat status {};
  if (::fstat(file.fd, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uint64_t>(status.st_size) >= written &&
      retry_interrupted([&] {
        return ::ftruncate(file.fd, status.st_size - static_cast<off_t>(written));
      }) == 0) {
    return;
  }
  file.size += written;
  file.ends_mid_line = line[written - 1] != '\n';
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
      fd(std::exchange(other.fd, -1)),
      ends_mid_line(other.ends_mid_line) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    if (fd != -1) ::close(fd);
    dir = std::move(other.dir);
    max_bytes = other.max_bytes;
    max_files = other.max_files;
    size = other.size;
    fd = std::exchange(other.fd, -1);
    ends_mid_line = other.ends_mid_line;
  }
  return *this;
}

LogFile::~LogFile() {
  if (fd != -1) ::close(fd);
}

IoResult open_log_file(LogFile& file) {
  const std::filesystem::path path = file.dir / active_log_file_name();
  // A symlink planted in the file's place is refused, so its target is neither appended to nor
  // made private.
  // Opened for reading too, to see how the file ends.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd == -1) return std::unexpected(last_error());
  struct stat status {};
  if (retry_interrupted([&] { return ::fchmod(fd, 0600); }) != 0 || ::fstat(fd, &status) != 0) {
    const std::error_code error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  // A run that ended in the middle of a line (killed, or out of disk where the cut failed) left
  // it unfinished; the next line must not be glued to it.
  char last = '\n';
  if (status.st_size > 0 && retry_interrupted([&] {
                              return static_cast<int>(::pread(fd, &last, 1, status.st_size - 1));
                            }) != 1) {
    last = '\n';
  }
  file.ends_mid_line = last != '\n';
  file.size = static_cast<std::uint64_t>(status.st_size);
  if (file.fd != -1) ::close(file.fd);
  file.fd = fd;
  return {};
}

IoResult write_log_record(LogFile& file, const LogRecord& record) {
  // With no file open (a reopening after rotation failed), only the opening is tried again: a
  // whole rotation per record would shift the kept files and drop the oldest each time.
  if (file.fd == -1) {
    if (auto opened = open_log_file(file); !opened) return opened;
  }
  std::string line;
  // Room for the fixed members and the texts, so the line is built without growing.
  line.reserve(256 + record.message.size() + record.msg.size());
  append_log_record_json(line, record);
  line += '\n';
  if (file.size != 0 && file.size + line.size() + (file.ends_mid_line ? 1 : 0) > file.max_bytes) {
    if (auto rotated = rotate(file); !rotated) return rotated;
  }
  if (file.ends_mid_line) line.insert(line.begin(), '\n');
  std::size_t written = 0;
  if (auto result = write_all(file.fd, line, written); !result) {
    if (written != 0) cut_partial_line(file, line, written);
    return result;
  }
  file.size += line.size();
  file.ends_mid_line = false;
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
