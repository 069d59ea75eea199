#include "framework/detail/core_commands.h"

#include <fmt/format.h>

namespace framework::detail {
namespace {

CommandResult answer(const Result<void>& outcome) {
  if (!outcome) return std::unexpected(outcome.error().message());
  return nlohmann::json(nullptr);
}

// {"value": [r, g, b] or [r, g, b, a], each 0..255} or {"value": null} for the default colour.
Result<std::optional<Color>> read_color(const Invoke& invoke) {
  const nlohmann::json& color = *TRY(invoke.arg("value"));
  if (color.is_null()) return std::optional<Color>();
  if (!color.is_array() || (color.size() != 3 && color.size() != 4)) {
    return std::unexpected(invoke.invalid_arg("value", "expected an array of 3 or 4 integers"));
  }
  std::uint8_t channels[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < color.size(); ++i) {
    if (!color[i].is_number_integer() || color[i].get<std::int64_t>() < 0 ||
        color[i].get<std::int64_t>() > 255) {
      return std::unexpected(invoke.invalid_arg("value", "expected integers from 0 to 255"));
    }
    channels[i] = static_cast<std::uint8_t>(color[i].get<std::int64_t>());
  }
  return std::optional<Color>(Color{channels[0], channels[1], channels[2], channels[3]});
}

// {"value": "light" | "dark" | null}; null lets the window follow the system.
Result<std::optional<Theme>> read_theme(const Invoke& invoke) {
  const nlohmann::json& theme = *TRY(invoke.arg("value"));
  if (theme.is_null()) return std::optional<Theme>();
  if (theme == "light") return std::optional<Theme>(Theme::light);
  if (theme == "dark") return std::optional<Theme>(Theme::dark);
  return std::unexpected(invoke.invalid_arg("value", "expected \"light\", \"dark\" or null"));
}

}  // namespace

CommandOutcome handle_window_command(Backend& backend, WindowId window, const Invoke& invoke) {
  const std::string& command = invoke.command();
  if (command == "start_dragging") return answer(backend.start_dragging(window));
  if (command == "internal_toggle_maximize") return answer(backend.toggle_maximize(window));
  if (command == "set_background_color") {
    auto color = read_color(invoke);
    if (!color) return std::unexpected(color.error().message());
    return answer(backend.set_background_color(window, *color));
  }
  if (command == "set_theme") {
    auto theme = read_theme(invoke);
    if (!theme) return std::unexpected(theme.error().message());
    return answer(backend.set_theme(window, *theme));
  }
  return not_handled;
}

CommandOutcome handle_webview_command(Backend& backend, WindowId window, const Invoke& invoke) {
  if (invoke.command() == "internal_toggle_devtools") {
    auto open = backend.is_devtools_open(window);
    if (!open) return std::unexpected(open.error().message());
    return answer(*open ? backend.close_devtools(window) : backend.open_devtools(window));
  }
  return not_handled;
}

}  // namespace framework::detail
