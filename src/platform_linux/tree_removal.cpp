#include "platform_linux/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>

namespace framework::platform_linux {
namespace {

namespace fs = std::filesystem;

// Each level being emptied keeps its directory open. The removal goes no deeper than this, so it
// never holds more than this many descriptors (and one more while it opens a directory) from the
// rest of the process, which goes on meanwhile.
constexpr std::size_t MAX_DEPTH = 256;

struct DirCloser {
  void operator()(DIR* stream) const { ::closedir(stream); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

std::error_code last_error() {
  return {errno, std::generic_category()};
}

std::string cannot_remove(const fs::path& path, std::string_view why) {
  return fmt::format("cannot remove {}: {}", path.string(), why);
}

// Where the removal may go: directories of this user on the file system it started on.
struct Territory {
  std::uint32_t dev_major = 0;
  std::uint32_t dev_minor = 0;
  uid_t owner = 0;
};

bool describe(int fd, struct statx& info) {
  return ::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_UID, &info) == 0;
}

// Why a directory stays whole, or null when it may be emptied and removed.
const char* reason_to_keep(const struct statx& info, const Territory& territory) {
  // A directory of the same file system mounted again elsewhere has the same device; the kernel
  // marks the root of every mount.
  const bool mount_root = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                          (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  if (mount_root || info.stx_dev_major != territory.dev_major ||
      info.stx_dev_minor != territory.dev_minor) {
    return "it is a mount point";
  }
  if (info.stx_uid != territory.owner) return "it is owned by another user";
  return nullptr;
}

// What opening one entry of a tree as a directory to empty came to.
struct Opened {
  enum class Kind { directory, not_directory, gone, stays };
  Kind kind;
  DirStream stream = nullptr;  // directory
  std::string problem = {};    // stays
};

Opened stays(std::string problem) {
  return {Opened::Kind::stays, nullptr, std::move(problem)};
}

// A directory its owner may not read cannot be opened for listing. Opened as a path only, it is
// checked, made usable through that descriptor (the /proc link leads to the open directory
// itself, whatever its name holds by now) and opened again through it: its "." is the very same
// directory. Gives the descriptor, or -1 with errno set, or a reason to keep it.
std::expected<int, std::string> open_unreadable(int holder, const char* name, const fs::path& path,
                                                const Territory& territory) {
  Fd by_path(::openat(holder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (by_path.get() < 0) return -1;
  struct statx info {};
  if (!describe(by_path.get(), info)) {
    return std::unexpected(cannot_remove(path, last_error().message()));
  }
  if (const char* why = reason_to_keep(info, territory)) {
    return std::unexpected(cannot_remove(path, why));
  }
  const std::string link = fmt::format("/proc/self/fd/{}", by_path.get());
  if (::chmod(link.c_str(), (info.stx_mode & 07777) | S_IRWXU) != 0) {
    return std::unexpected(
        fmt::format("cannot make {} removable: {}", path.string(), last_error().message()));
  }
  const int reopened = ::openat(by_path.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int cause = errno;
  by_path.reset();
  errno = cause;
  return reopened;
}

Opened open_to_empty(int holder, const char* name, const fs::path& path,
                     const Territory& territory) {
  int opened = ::openat(holder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened < 0 && errno == EACCES) {
    auto unreadable = open_unreadable(holder, name, path, territory);
    if (!unreadable) return stays(std::move(unreadable.error()));
    opened = *unreadable;
  }
  if (opened < 0) {
    if (errno == ENOTDIR || errno == ELOOP) return {Opened::Kind::not_directory};
    if (errno == ENOENT) return {Opened::Kind::gone};
    return stays(cannot_remove(path, last_error().message()));
  }
  Fd fd(opened);
  struct statx info {};
  if (!describe(fd.get(), info)) return stays(cannot_remove(path, last_error().message()));
  if (const char* why = reason_to_keep(info, territory)) return stays(cannot_remove(path, why));
  // Read-only directories from an archive would keep their entries; only this descriptor's
  // directory is changed, never what a name leads to.
  if ((info.stx_mode & S_IRWXU) != S_IRWXU &&
      ::fchmod(fd.get(), (info.stx_mode & 07777) | S_IRWXU) != 0) {
    return stays(
        fmt::format("cannot make {} removable: {}", path.string(), last_error().message()));
  }
  DirStream stream(::fdopendir(fd.get()));
  if (!stream) {
    return stays(fmt::format("cannot list {}: {}", path.string(), last_error().message()));
  }
  fd.release();
  return {Opened::Kind::directory, std::move(stream)};
}

// One directory being emptied, with the path it was reached by (for texts only) and its name in
// the directory above.
struct Level {
  DirStream stream;
  fs::path path;
  std::string name;
  bool keeps = false;  // something in it stays, so it stays too
};

class TreeRemoval {
 public:
  TreeRemoval(const OpenDirectory& parent, const Territory& territory)
      : parent_(parent), territory_(territory) {}

  std::vector<std::string> run(const std::string& name) {
    const fs::path path = parent_.path() / name;
    Opened top = open_to_empty(parent_.fd(), name.c_str(), path, territory_);
    if (top.kind == Opened::Kind::stays) return {std::move(top.problem)};
    if (top.kind != Opened::Kind::directory) return {};
    levels_.push_back({std::move(top.stream), path, name});
    while (!levels_.empty()) {
      Level& level = levels_.back();
      errno = 0;
      const dirent* entry = ::readdir(level.stream.get());
      if (entry == nullptr) {
        if (errno != 0) {
          keep(fmt::format("cannot list {}: {}", level.path.string(), last_error().message()));
        }
        finish_level();
        continue;
      }
      const std::string_view entry_name = entry->d_name;
      if (entry_name == "." || entry_name == "..") continue;
      remove_entry(std::string(entry_name), entry->d_type);
    }
    return std::move(problems_);
  }

 private:
  void keep(std::string problem) {
    problems_.push_back(std::move(problem));
    levels_.back().keeps = true;
  }

  // The listing's type may be out of date by the time the entry is removed: one more try takes
  // the other kind, and an entry that changes again stays.
  void remove_entry(const std::string& name, unsigned char type) {
    const int holder = ::dirfd(levels_.back().stream.get());
    const fs::path path = levels_.back().path / name;
    bool as_directory = type == DT_DIR || (type == DT_UNKNOWN && levels_.size() < MAX_DEPTH);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!as_directory) {
        if (::unlinkat(holder, name.c_str(), 0) == 0 || errno == ENOENT) return;
        if (errno != EISDIR) return keep(cannot_remove(path, last_error().message()));
        as_directory = true;
        continue;
      }
      if (levels_.size() >= MAX_DEPTH) {
        return keep(
            cannot_remove(path, fmt::format("it lies more than {} directories deep", MAX_DEPTH)));
      }
      Opened opened = open_to_empty(holder, name.c_str(), path, territory_);
      switch (opened.kind) {
        case Opened::Kind::directory:
          levels_.push_back({std::move(opened.stream), path, name});
          return;
        case Opened::Kind::not_directory:
          as_directory = false;
          continue;
        case Opened::Kind::gone:
          return;
        case Opened::Kind::stays:
          return keep(std::move(opened.problem));
      }
    }
    keep(cannot_remove(path, "it keeps changing between a directory and something else"));
  }

  // The level's directory is read to its end: removed when nothing in it stays.
  void finish_level() {
    Level done = std::move(levels_.back());
    levels_.pop_back();
    done.stream.reset();
    const int holder = levels_.empty() ? parent_.fd() : ::dirfd(levels_.back().stream.get());
    if (!done.keeps && ::unlinkat(holder, done.name.c_str(), AT_REMOVEDIR) != 0 &&
        errno != ENOENT) {
      problems_.push_back(cannot_remove(done.path, last_error().message()));
      done.keeps = true;
    }
    if (done.keeps && !levels_.empty()) levels_.back().keeps = true;
  }

  const OpenDirectory& parent_;
  Territory territory_;
  std::vector<Level> levels_;
  std::vector<std::string> problems_;
};

}  // namespace

std::expected<OpenDirectory, std::error_code> OpenDirectory::open(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return OpenDirectory(fd, path);
}

OpenDirectory::OpenDirectory(OpenDirectory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenDirectory& OpenDirectory::operator=(OpenDirectory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OpenDirectory::~OpenDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::vector<std::string>, std::error_code> entry_names(
    const OpenDirectory& directory) {
  const int fd = ::openat(directory.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  const DirStream stream(::fdopendir(fd));
  if (!stream) {
    const auto error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return std::unexpected(last_error());
  return names;
}

std::vector<std::string> remove_tree_at(const OpenDirectory& parent, std::string_view name) {
  const std::string own_name(name);
  struct statx info {};
  if (!describe(parent.fd(), info)) {
    return {cannot_remove(parent.path() / own_name, last_error().message())};
  }
  return TreeRemoval(parent, {info.stx_dev_major, info.stx_dev_minor, ::geteuid()}).run(own_name);
}

}  // namespace framework::platform_linux
