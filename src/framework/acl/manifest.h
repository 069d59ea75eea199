#pragma once
// Permission manifests: for the application and for each framework part or plugin, the
// permissions that exist, each allowing or denying named commands. Capabilities grant them by
// reference; nothing in a manifest grants anything by itself.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework::acl {

// The manifest of the application's own commands; its permissions are referred to bare.
inline constexpr std::string_view APP_MANIFEST = "__app-acl__";

// Values a command may consult to narrow what a permission allows (URLs an opener may open, ...).
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  friend bool operator==(const Scope&, const Scope&) = default;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<Scope> scope;
  friend bool operator==(const Permission&, const Permission&) = default;
};

// Referred to as "<manifest>:default"; members are permission identifiers of the same manifest.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
  friend bool operator==(const PermissionSet&, const PermissionSet&) = default;
};

struct Manifest {
  std::string name;
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

using Manifests = std::map<std::string, Manifest, std::less<>>;

// "allow-" / "deny-" plus the command with '_' written as '-': "set_theme" -> "set-theme".
std::string permission_stem(std::string_view command);

// A manifest with one "allow-<command>" and one "deny-<command>" permission per command, and a
// default set of the allow permissions of `default_commands` when that is given.
Manifest manifest_from_commands(std::string name, std::span<const std::string_view> commands,
                                std::optional<std::span<const std::string_view>> default_commands);

void add_permission(Manifest& manifest, Permission permission);

}  // namespace framework::acl
