#include "config/plugin_settings.h"

#include "config/base64.h"
#include "embedded/update_signing_pub.h"

namespace quelmor_desktop {

nlohmann::json plugin_settings() {
  // nlohmann::json keeps object keys sorted; the updater's keys are in alphabetical order anyway,
  // so whoever lists them sees endpoints, pubkey, requireSignedVersion, windows.
  nlohmann::json updater = nlohmann::json::object();
  updater["endpoints"] = nlohmann::json::array({std::string(UPDATE_ENDPOINT)});
  // The whole minisign public-key file (comment line and key line), as base64 text. The secret
  // half never enters the repository.
  updater["pubkey"] = base64_encode(embedded::update_signing_pub());
  updater["requireSignedVersion"] = true;
  updater["windows"] = {{"installMode", "passive"}};
  nlohmann::json settings = nlohmann::json::object();
  settings["updater"] = std::move(updater);
  return settings;
}

}  // namespace quelmor_desktop
