// The updater settings of the shell's test build: the release host is the end-to-end test's
// loopback server, and the public key is the one the test made, read from where the build told
// the test to put it. Linked ahead of the application context, this replaces its settings.

#include <fstream>
#include <iterator>
#include <string>

#include "config/base64.h"
#include "config/plugin_settings.h"

namespace quelmor_desktop {

nlohmann::json plugin_settings() {
  std::ifstream file(E2E_UPDATE_KEY_FILE, std::ios::binary);
  const std::string key((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  nlohmann::json updater = nlohmann::json::object();
  updater["endpoints"] = nlohmann::json::array({E2E_UPDATE_ENDPOINT});
  // Without the test's key the updater refuses to build, and the check fails like any other.
  updater["pubkey"] = key.empty() ? std::string() : base64_encode(key);
  updater["requireSignedVersion"] = true;
  nlohmann::json settings = nlohmann::json::object();
  settings["updater"] = std::move(updater);
  return settings;
}

}  // namespace quelmor_desktop
