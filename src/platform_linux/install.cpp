#include "platform_linux/install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "platform_linux/archive_unpack.h"
#include "platform_linux/bundle.h"

namespace framework::platform_linux {
namespace {

namespace fs = std::filesystem;

// What mkdtemp replaces with six letters and digits, and what the two-rename swap appends to the
// staging directory's name for the old tree.
constexpr std::string_view MKDTEMP_SUFFIX = "XXXXXX";
constexpr std::string_view OLD_SUFFIX = ".old";

std::unexpected<Error> refuse(std::string message) {
  return fail(ErrorKind::plugin, std::move(message));
}

std::unexpected<Error> refuse_errno(std::string_view what, const fs::path& path, int error) {
  return refuse(fmt::format("{} {}: {}", what, path.string(), std::strerror(error)));
}

// Installs and the removal of leftovers beside a bundle take turns, so that a removal never takes
// the staging directory of an install under way.
std::mutex install_turn;

// Removes a tree of ours without following symlinks, making each directory writable first, so
// read-only directories from an archive do not keep it alive. Goes on past what it cannot remove;
// the result is the first such failure.
std::error_code remove_tree(const fs::path& path) {
  std::error_code first;
  const auto note = [&first](std::error_code error) {
    if (error && !first) first = error;
  };
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return {};
  if (error) return error;
  if (fs::is_directory(status)) {
    ::chmod(path.c_str(), 0700);
    fs::directory_iterator it(path, error), end;
    for (; !error && it != end; it.increment(error)) note(remove_tree(it->path()));
    note(error);
  }
  fs::remove(path, error);
  note(error);
  return first;
}

std::vector<std::string> remove_leftovers_beside(const fs::path& bundle) {
  std::vector<std::string> problems;
  const fs::path parent = bundle.parent_path();
  std::error_code error;
  fs::directory_iterator it(parent, error), end;
  for (; !error && it != end; it.increment(error)) {
    if (!is_leftover_name(bundle, it->path().filename().string())) continue;
    // The installer makes directories only; a symlink of that name is not followed.
    std::error_code status_error;
    if (!fs::is_directory(it->symlink_status(status_error))) continue;
    if (const auto removed = remove_tree(it->path())) {
      problems.push_back(
          fmt::format("cannot remove {}: {}", it->path().string(), removed.message()));
    }
  }
  if (error) {
    problems.push_back(
        fmt::format("cannot look for leftovers in {}: {}", parent.string(), error.message()));
  }
  return problems;
}

Result<void> fsync_path(const fs::path& path, bool directory) {
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return refuse_errno("cannot open for syncing", path, errno);
  const int synced = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) return refuse_errno("cannot sync", path, error);
  return {};
}

// Every staged file and directory reaches the disk before the swap makes it the installed one.
Result<void> sync_tree(const fs::path& root) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const auto status = it->symlink_status(error);
    if (error) break;
    if (fs::is_regular_file(status) || fs::is_directory(status)) {
      if (auto synced = fsync_path(it->path(), fs::is_directory(status)); !synced) return synced;
    }
  }
  if (error) return refuse(fmt::format("cannot walk {}: {}", root.string(), error.message()));
  return fsync_path(root, true);
}

bool inside(const fs::path& root, const fs::path& path) {
  const auto relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

// Each symlink, resolved for real (through other symlinks too), stays inside the staged tree.
Result<void> check_staged_symlinks(const fs::path& root) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_symlink(error)) continue;
    const fs::path resolved = fs::weakly_canonical(it->path(), error);
    if (error || (resolved != root && !inside(root, resolved))) {
      return refuse(
          fmt::format("the update archive holds the symlink {}, which leads outside "
                      "the bundle",
                      it->path().lexically_relative(root).string()));
    }
  }
  if (error) return refuse(fmt::format("cannot walk {}: {}", root.string(), error.message()));
  return {};
}

Result<void> check_staged_bundle(const fs::path& root, const InstallRequest& request) {
  const fs::path program = root / "bin" / std::string(BUNDLE_NAME);
  struct stat status {};
  if (::lstat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      (status.st_mode & S_IXUSR) == 0) {
    return refuse(fmt::format("the update holds no executable bin/{}", BUNDLE_NAME));
  }
  auto info = read_bundle_info(root / "bundle.json");
  if (!info) {
    return refuse(
        fmt::format("the update's bundle.json is not usable: {}", info.error().message()));
  }
  if (info->name != BUNDLE_NAME) {
    return refuse(fmt::format("the update's bundle.json names the bundle {}, not {}", info->name,
                              BUNDLE_NAME));
  }
  if (info->version != request.version) {
    return refuse(fmt::format("the update's bundle.json names the version {}, not {}",
                              support::format_version(info->version),
                              support::format_version(request.version)));
  }
  if (info->target != request.target) {
    return refuse(fmt::format("the update's bundle.json names the target {}, not {}", info->target,
                              request.target));
  }
  return check_staged_symlinks(root);
}

// Afterwards the installed path holds the staged tree and `staged` the old one.
Result<void> swap_in(const fs::path& staged, const fs::path& installed, bool exchange) {
  if (exchange) {
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) {
      return {};
    }
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
      return refuse_errno("cannot swap the update in at", installed, error);
    }
  }
  // Two renames, for file systems without RENAME_EXCHANGE. Between them the installed path is
  // briefly absent; a failure of the second puts the old tree back.
  const fs::path aside = staged.string() + std::string(OLD_SUFFIX);
  if (::rename(installed.c_str(), aside.c_str()) != 0) {
    return refuse_errno("cannot move the installed bundle aside at", installed, errno);
  }
  if (::rename(staged.c_str(), installed.c_str()) != 0) {
    const int error = errno;
    ::rename(aside.c_str(), installed.c_str());
    return refuse_errno("cannot move the update in at", installed, error);
  }
  // The update is in. Should this rename fail, the old tree stays aside under a leftover name and
  // the next install removes it.
  ::rename(aside.c_str(), staged.c_str());
  return {};
}

struct StagingGuard {
  fs::path path;
  ~StagingGuard() {
    if (!path.empty()) remove_tree(path);
  }
};

}  // namespace

std::string leftover_prefix(const fs::path& bundle) {
  return "." + bundle.filename().string() + ".update-";
}

bool is_leftover_name(const fs::path& bundle, std::string_view name) {
  const std::string prefix = leftover_prefix(bundle);
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  if (name.ends_with(OLD_SUFFIX)) name.remove_suffix(OLD_SUFFIX.size());
  return name.size() == MKDTEMP_SUFFIX.size() && std::ranges::all_of(name, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

std::vector<std::string> remove_install_leftovers(const fs::path& bundle) {
  const std::lock_guard turn(install_turn);
  return remove_leftovers_beside(bundle);
}

Result<void> install_bundle(const InstallRequest& request, std::span<const std::uint8_t> archive) {
  std::error_code error;
  // Without symlinks in it, so that libarchive's symlink check along the whole path passes and
  // the staging directory lands on the bundle's own file system.
  const fs::path installed = fs::canonical(request.bundle, error);
  if (error || !fs::is_directory(installed, error)) {
    return refuse(
        fmt::format("the installed bundle {} is not a directory", request.bundle.string()));
  }
  const fs::path parent = installed.parent_path();
  for (const fs::path& needed : {parent, installed}) {
    if (::access(needed.c_str(), W_OK) != 0) {
      const int cause = errno;
      return refuse(fmt::format("cannot update the bundle at {}: this user cannot write to {} ({})",
                                installed.string(), needed.string(), std::strerror(cause)));
    }
  }
  const std::lock_guard turn(install_turn);
  // What cannot be removed now is tried again at the next start or install.
  (void)remove_leftovers_beside(installed);

  std::string pattern =
      (parent / (leftover_prefix(installed) + std::string(MKDTEMP_SUFFIX))).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    const int cause = errno;
    return refuse(
        fmt::format("cannot update the bundle at {}: cannot make a staging directory "
                    "in {} ({})",
                    installed.string(), parent.string(), std::strerror(cause)));
  }
  StagingGuard staging{pattern};

  auto top_mode = TRY(unpack_bundle_archive(archive, staging.path, request.limits));
  if (auto checked = check_staged_bundle(staging.path, request); !checked) return checked;
  ::chmod(staging.path.c_str(), top_mode);
  if (auto synced = sync_tree(staging.path); !synced) return synced;
  if (auto swapped = swap_in(staging.path, installed, request.exchange); !swapped) return swapped;
  // The swap is on disk once the parent directory is. Should that sync fail, the update is
  // installed all the same, so it is no failure of the install. The guard removes the old tree.
  (void)fsync_path(parent, true);
  return {};
}

}  // namespace framework::platform_linux
