#include "main/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "logging/diagnostics_init.h"

namespace quelmor_desktop {
namespace {

std::string describe(int error, const std::filesystem::path& path) {
  return std::error_code(error, std::system_category()).message() + ": " + path.string();
}

}  // namespace

std::filesystem::path instance_lock_path(const std::filesystem::path& log_dir) {
  return log_dir / "quelmor-desktop.lock";
}

std::expected<InstanceLock, std::string> lock_instance(const std::filesystem::path& log_dir) {
  if (auto made = logging::make_private_directories(log_dir); !made) {
    return std::unexpected(made.error());
  }
  const std::filesystem::path path = instance_lock_path(log_dir);
  // Not through a planted symlink, and not into the programs this one starts: a child holding
  // the descriptor would hold the lock after this process has gone.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(describe(errno, path));
  int locked = 0;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return InstanceLock::held_elsewhere;
    return std::unexpected(describe(error, path));
  }
  // The descriptor stays open on purpose: the lock lasts as long as it does.
  return InstanceLock::taken;
}

}  // namespace quelmor_desktop
