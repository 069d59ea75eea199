#pragma once
// What the packaging step reads to make the bundles and the disk image; nothing reads it at run
// time. Settings without a value here (signing identity, entitlements, resources, file
// associations, ...) are left to the packaging tools' defaults.

#include <cstdint>
#include <string>
#include <vector>

namespace quelmor_desktop {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct PackagingSettings {
  std::vector<std::string> icons;  // paths from the repository root, in bundle order
  std::string rpm_release;
  std::string macos_minimum_system_version;
  std::uint32_t dmg_window_width = 0;
  std::uint32_t dmg_window_height = 0;
  Point dmg_app_position;
  Point dmg_applications_link_position;
  std::string ios_minimum_system_version;
  std::uint32_t android_min_sdk_version = 0;
  friend bool operator==(const PackagingSettings&, const PackagingSettings&) = default;
};

PackagingSettings packaging_settings();

}  // namespace quelmor_desktop
