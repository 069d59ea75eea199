#pragma once
// The installed bundle: one directory `quelmor-desktop/` holding `bin/quelmor-desktop`, `share/`
// and `bundle.json` ({"name", "version", "target"}). A program knows its bundle from
// /proc/self/exe; a program outside any bundle (a build-tree binary) has none.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/error.h"
#include "support/semver.h"

namespace framework::platform_linux {

// The product's program name, from the build: the bundle's folder and its bin/ program.
inline constexpr std::string_view BUNDLE_NAME = QUELMOR_BUNDLE_NAME;

struct BundleInfo {
  std::string name;
  support::Version version;
  std::string target;
};

Result<BundleInfo> read_bundle_info(const std::filesystem::path& file);

// The root of the bundle whose bin/quelmor-desktop is `program`, when <root>/bundle.json exists.
std::optional<std::filesystem::path> bundle_of_program(const std::filesystem::path& program);

// The running program's bundle, found the first time this is called. Call it at start-up: once an
// update has been swapped in, /proc/self/exe names the removed old tree.
const std::optional<std::filesystem::path>& running_bundle();

// What a restart executes: the running bundle's bin/quelmor-desktop (after an update, the new
// program), or /proc/self/exe outside a bundle.
std::filesystem::path restart_program();

}  // namespace framework::platform_linux
