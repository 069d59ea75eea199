#include "backend_gtk/bridge_script.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "backend_gtk/page_api.h"
#include "embedded/bridge_js.h"
#include "framework/ipc.h"

namespace framework::backend_gtk {
namespace {

void replace(std::string& text, std::string_view marker, const std::string& value) {
  const auto at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), value);
}

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

}  // namespace

std::string bridge_script(std::string_view key) {
  std::string script(embedded::bridge_js());
  // The key is inlined as the JSON text of a string, ready to be concatenated into messages.
  replace(script, "@KEY@", json_string(json_string(key)));
  replace(script, "@HANDLER@", json_string(BRIDGE_HANDLER));
  replace(script, "@POPUP_HANDLER@", json_string(BRIDGE_POPUP_HANDLER));
  replace(script, "@GLOBAL@", json_string(PAGE_GLOBAL));
  replace(script, "@IPC_ORIGIN@", json_string(IPC_ORIGIN));
  replace(script, "@DRAG_ATTRIBUTE@", json_string(DRAG_REGION_ATTRIBUTE));
  return script;
}

}  // namespace framework::backend_gtk
