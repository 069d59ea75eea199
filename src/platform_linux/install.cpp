#include "platform_linux/install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <system_error>

#include "platform_linux/archive_unpack.h"
#include "platform_linux/bundle.h"
#include "platform_linux/tree_removal.h"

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

std::vector<std::string> remove_leftovers_beside(const OpenDirectory& parent,
                                                 const fs::path& bundle) {
  const auto names = entry_names(parent);
  if (!names) {
    return {fmt::format("cannot look for leftovers in {}: {}", parent.path().string(),
                        names.error().message())};
  }
  std::vector<std::string> problems;
  for (const std::string& name : *names) {
    if (!is_leftover_name(bundle, name)) continue;
    // The installer makes directories only: a symlink or a file of that name is left alone.
    std::ranges::move(remove_tree_at(parent, name), std::back_inserter(problems));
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

// Removes the staging directory, which holds the old tree after the swap, when the install ends.
// What cannot be removed now is tried again at the next start or install.
struct StagingGuard {
  const OpenDirectory& parent;
  fs::path path;
  ~StagingGuard() { (void)remove_tree_at(parent, path.filename().string()); }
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
  const auto parent = OpenDirectory::open(bundle.parent_path());
  if (!parent) {
    return {fmt::format("cannot look for leftovers in {}: {}", bundle.parent_path().string(),
                        parent.error().message())};
  }
  return remove_leftovers_beside(*parent, bundle);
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
  // Leftovers and the staging directory are removed through this one descriptor of the parent.
  const auto parent_dir = OpenDirectory::open(parent);
  if (!parent_dir) {
    return refuse(fmt::format("cannot update the bundle at {}: cannot open {} ({})",
                              installed.string(), parent.string(), parent_dir.error().message()));
  }
  // What cannot be removed now is tried again at the next start or install.
  (void)remove_leftovers_beside(*parent_dir, installed);

  std::string pattern =
      (parent / (leftover_prefix(installed) + std::string(MKDTEMP_SUFFIX))).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    const int cause = errno;
    return refuse(
        fmt::format("cannot update the bundle at {}: cannot make a staging directory "
                    "in {} ({})",
                    installed.string(), parent.string(), std::strerror(cause)));
  }
  StagingGuard staging{*parent_dir, pattern};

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
