#pragma once
// The build-time description of the application that the framework is built from.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "framework/authority.h"
#include "framework/menu_types.h"
#include "support/semver.h"

namespace framework {

struct PackageInfo {
  std::string name;
  support::Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Context {
  std::string product_name;
  std::string identifier;
  PackageInfo package;
  // Settings per plugin name, handed to the plugin of that name when the application is built.
  nlohmann::json plugin_settings = nlohmann::json::object();
  std::optional<Icon> default_window_icon;
  // Decides which page may call which command; none refuses every command.
  std::shared_ptr<Authority> authority;
};

}  // namespace framework
