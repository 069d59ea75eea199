#pragma once
// Replaces an installed bundle with the one in a (verified) .tar.gz archive. The archive is
// unpacked into a fresh staging directory beside the bundle, checked, synced, and swapped with the
// installed directory in one step; the old tree is removed afterwards. Whatever fails, the
// installed bundle is left as it was and the staging directory is removed. Leftovers of an
// install that was interrupted are removed by the next one, and at start-up.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/error.h"
#include "support/semver.h"

namespace framework::platform_linux {

struct InstallLimits {
  std::uint64_t max_unpacked_bytes = std::uint64_t{2} << 30;
  std::uint64_t max_entries = 100'000;
};

struct InstallRequest {
  std::filesystem::path bundle;  // the installed bundle's root
  support::Version version;      // what the staged bundle.json must name
  std::string target;
  InstallLimits limits;
  // Off: swap with two renames, as on a file system that refuses RENAME_EXCHANGE.
  bool exchange = true;
};

Result<void> install_bundle(const InstallRequest& request, std::span<const std::uint8_t> archive);

// The names of staging and old trees beside `bundle` start with this.
std::string leftover_prefix(const std::filesystem::path& bundle);

// Whether `name` is one the installer gives a staging or old tree beside `bundle`: the prefix,
// mkdtemp's six letters and digits, and ".old" while the two-rename swap has the old tree aside.
bool is_leftover_name(const std::filesystem::path& bundle, std::string_view name);

// Removes the trees that an interrupted install left beside `bundle` (its real path): directories
// of those names only, never a symlink, another file or what a symlink leads to. It stays on the
// file system of the bundle's directory and takes only directories of this user: a mount point or
// a directory of another user stays with all it holds, and is reported as such. Goes on past what
// it cannot remove and returns why, one text for each. Installs wait while it runs, so it never
// takes the staging directory of one going on in this process.
std::vector<std::string> remove_install_leftovers(const std::filesystem::path& bundle);

}  // namespace framework::platform_linux
