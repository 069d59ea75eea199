#include "external_windows/popup_texts.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace quelmor_desktop::external_windows {

std::string popup_label(std::string_view parent, std::uint64_t number) {
  return fmt::format("{}{}-{}", POPUP_LABEL_PREFIX, parent, number);
}

std::string popup_label_prefix(std::string_view parent) {
  return fmt::format("{}{}-", POPUP_LABEL_PREFIX, parent);
}

std::string failure_script() {
  return "document.body.textContent = " + nlohmann::json(std::string(FAILURE_TEXT)).dump() + ";";
}

}  // namespace quelmor_desktop::external_windows
