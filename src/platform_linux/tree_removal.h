#pragma once
// Removal of directory trees by descriptor, for trees the installer made beside the bundle. Each
// directory is opened from the open directory holding it, without following a symlink, and is
// checked, made usable and emptied through its own descriptor; no path is looked up twice, so a
// directory swapped for a symlink while the removal runs leads nowhere. The removal stays on the
// file system it starts on and takes only directories of this user: a mount point, or a directory
// another user owns, stays with everything in it (as with `rm -r --one-file-system` run by the
// tree's owner, which would also skip what it may not change).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace framework::platform_linux {

// An open directory (a path-only descriptor: it serves lookups in the directory) with the path it
// was opened by, kept for texts only. Closed with the object.
class OpenDirectory {
 public:
  static std::expected<OpenDirectory, std::error_code> open(const std::filesystem::path& path);

  OpenDirectory(OpenDirectory&& other) noexcept;
  OpenDirectory& operator=(OpenDirectory&& other) noexcept;
  ~OpenDirectory();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  OpenDirectory(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::filesystem::path path_;
};

// The names in `directory`, without "." and "..".
std::expected<std::vector<std::string>, std::error_code> entry_names(
    const OpenDirectory& directory);

// Removes the directory `name` in `parent` with everything in it. A name that holds no directory
// (a symlink, a file, nothing) is no tree of this removal and is left without a word. Goes on past
// what it cannot remove and returns one text for each such thing ("cannot remove <path>: <why>");
// the directories above it stay too and are not reported again.
std::vector<std::string> remove_tree_at(const OpenDirectory& parent, std::string_view name);

}  // namespace framework::platform_linux
