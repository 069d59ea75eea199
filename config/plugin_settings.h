#pragma once
// Settings per plugin name, handed to each plugin when the application is built. Only the updater
// has any; the other plugins are configured by start-up or keep their defaults.

#include <nlohmann/json.hpp>
#include <string_view>

namespace quelmor_desktop {

// {"updater": {"endpoints": [...], "pubkey": ..., "requireSignedVersion": true,
//              "windows": {"installMode": "passive"}}}
nlohmann::json plugin_settings();

// The updater's release description.
inline constexpr std::string_view UPDATE_ENDPOINT =
    "https://releases.quelmor.example/desktop/current/updater.json";
// The release site's download page, on the same host: where a user whose installation failed
// gets the installer.
inline constexpr std::string_view UPDATE_DOWNLOAD_PAGE =
    "https://releases.quelmor.example/desktop/";

}  // namespace quelmor_desktop
