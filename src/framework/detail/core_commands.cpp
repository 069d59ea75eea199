/*
 * Defines the framework's built-in window and web-view command tables. Argument readers check the
 * JSON, and each handler forwards to the Backend operation for the calling window's id. Each table
 * is built once, on first use, as a function-local static, and the returned spans point into it.
 */
#include "framework/detail/core_commands.h"

#include <fmt/format.h>

namespace framework::detail {
namespace {

// {"value": [r, g, b] or [r, g, b, a], each 0..255} or {"value": null} for the default colour.
Result<std::optional<Color>> read_color(const Invoke& invoke) {
  const nlohmann::json& color = *TRY(invoke.arg("value"));
  if (color.is_null()) return std::optional<Color>();
  if (!color.is_array() || (color.size() != 3 && color.size() != 4)) {
    return std::unexpected(invoke.invalid_arg("value", "expected an array of 3 or 4 integers"));
  }
  // Alpha defaults to 255, so a three-element array such as [10, 20, 30] gives the opaque colour
  // {10, 20, 30, 255}.
  std::uint8_t channels[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < color.size(); ++i) {
    // The range is checked on the 64-bit value before narrowing, so 256 or -1 is rejected instead
    // of wrapping into a valid byte.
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
  // The comparison is exact, so "Dark", a number or an object is rejected.
  if (theme == "light") return std::optional<Theme>(Theme::light);
  if (theme == "dark") return std::optional<Theme>(Theme::dark);
  return std::unexpected(invoke.invalid_arg("value", "expected \"light\", \"dark\" or null"));
}

Result<void> start_dragging(CoreTarget& target, NoArguments) {
  return target.backend.start_dragging(target.window);
}

Result<void> toggle_maximize(CoreTarget& target, NoArguments) {
  return target.backend.toggle_maximize(target.window);
}

Result<void> set_background_color(CoreTarget& target, std::optional<Color> color) {
  return target.backend.set_background_color(target.window, color);
}

Result<void> set_theme(CoreTarget& target, std::optional<Theme> theme) {
  return target.backend.set_theme(target.window, theme);
}

Result<void> toggle_devtools(CoreTarget& target, NoArguments) {
  // The current state is read first; if that query fails, its error is returned and nothing is
  // opened or closed.
  const bool open = TRY(target.backend.is_devtools_open(target.window));
  return open ? target.backend.close_devtools(target.window)
              : target.backend.open_devtools(target.window);
}

}  // namespace

std::span<const Command<CoreTarget>> window_commands() {
  static const CommandTable<CoreTarget> table = {
      command<CoreTarget>("start_dragging", no_arguments, start_dragging),
      command<CoreTarget>("internal_toggle_maximize", no_arguments, toggle_maximize),
      command<CoreTarget>("set_background_color", read_color, set_background_color),
      command<CoreTarget>("set_theme", read_theme, set_theme),
  };
  // The static lives until the program ends, so callers may keep the span.
  return table;
}

std::span<const Command<CoreTarget>> webview_commands() {
  static const CommandTable<CoreTarget> table = {
      command<CoreTarget>("internal_toggle_devtools", no_arguments, toggle_devtools),
  };
  return table;
}

}  // namespace framework::detail
