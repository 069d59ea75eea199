#include "framework/acl/command_key.h"

#include <fmt/format.h>

#include "framework/acl/manifest.h"

namespace framework::acl {
namespace {

constexpr std::string_view CORE_PREFIX = "core:";

}  // namespace

std::string command_key(std::string_view manifest, std::string_view command) {
  if (manifest == APP_MANIFEST) return std::string(command);
  if (manifest.starts_with(CORE_PREFIX)) manifest.remove_prefix(CORE_PREFIX.size());
  return fmt::format("plugin:{}|{}", manifest, command);
}

}  // namespace framework::acl
