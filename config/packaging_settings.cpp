#include "config/packaging_settings.h"

namespace quelmor_desktop {

PackagingSettings packaging_settings() {
  return {
      .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                "icons/icon.ico"},
      .rpm_release = "1",
      .macos_minimum_system_version = "10.13",
      .dmg_window_width = 660,
      .dmg_window_height = 400,
      .dmg_app_position = {180, 170},
      .dmg_applications_link_position = {480, 170},
      .ios_minimum_system_version = "15.0",
      .android_min_sdk_version = 24,
  };
}

}  // namespace quelmor_desktop
