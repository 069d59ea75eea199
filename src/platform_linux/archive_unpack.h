#pragma once
// Unpacks a bundle archive (tar, gzip-compressed) with libarchive's secure extraction, after our
// own checks of every entry: only regular files, directories and symlinks that stay inside the
// bundle; no hard links, devices, FIFOs or setuid/setgid files; every entry under
// quelmor-desktop/; limits on the unpacked size and the number of entries. No owners are set.

#include <filesystem>
#include <span>

#include "framework/error.h"
#include "platform_linux/install.h"

namespace framework::platform_linux {

// `destination` is an existing empty directory given as a path without symlinks; it receives
// what the archive holds under quelmor-desktop/. Returns the mode the archive gives that top
// directory (0755 when it has no entry for it).
Result<unsigned> unpack_bundle_archive(std::span<const std::uint8_t> archive,
                                       const std::filesystem::path& destination,
                                       const InstallLimits& limits);

}  // namespace framework::platform_linux
