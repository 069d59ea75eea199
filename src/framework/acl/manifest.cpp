/*
 * Builds permission manifests from command lists: each command gets an allow and a deny permission
 * named from its stem, and a "default" set of allow permissions can be added. permission_stem
 * names both the permissions and the default set's members, so the two always agree.
 * add_permission keys each permission by its identifier.
 */
#include "framework/acl/manifest.h"

#include <algorithm>

namespace framework::acl {

std::string permission_stem(std::string_view command) {
  std::string stem(command);
  // Only '_' is rewritten: "set_theme" becomes "set-theme", and every other character passes
  // through unchanged.
  std::ranges::replace(stem, '_', '-');
  return stem;
}

void add_permission(Manifest& manifest, Permission permission) {
  // The key is copied out first so that it does not alias the permission being moved into the map.
  std::string identifier = permission.identifier;
  // A second permission with the same identifier replaces the first.
  manifest.permissions.insert_or_assign(std::move(identifier), std::move(permission));
}

Manifest manifest_from_commands(std::string name, std::span<const std::string_view> commands,
                                std::optional<std::span<const std::string_view>> default_commands) {
  Manifest manifest{std::move(name), std::nullopt, {}};
  for (const std::string_view command : commands) {
    const std::string stem = permission_stem(command);
    // "set_theme" yields "allow-set-theme", allowing exactly "set_theme" with no scope; the
    // command lists keep the original name with its underscores.
    add_permission(manifest, {"allow-" + stem, {std::string(command)}, {}, std::nullopt});
    add_permission(manifest, {"deny-" + stem, {}, {std::string(command)}, std::nullopt});
  }
  // An absent span means no default set; an empty span gives a default set with no members.
  if (default_commands) {
    PermissionSet set{"default", "", {}};
    for (const std::string_view command : *default_commands) {
      set.permissions.push_back("allow-" + permission_stem(command));
    }
    manifest.default_set = std::move(set);
  }
  return manifest;
}

}  // namespace framework::acl
