#include "backend_gtk/accelerator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace framework::backend_gtk {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::string_view modifier(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> MODIFIERS{{
      {"cmdorctrl", "<Control>"},
      {"commandorcontrol", "<Control>"},
      {"cmdorcontrol", "<Control>"},
      {"commandorctrl", "<Control>"},
      {"ctrl", "<Control>"},
      {"control", "<Control>"},
      {"shift", "<Shift>"},
      {"alt", "<Alt>"},
      {"option", "<Alt>"},
      {"cmd", "<Super>"},
      {"command", "<Super>"},
      {"super", "<Super>"},
      {"meta", "<Super>"},
  }};
  const std::string key = lower(name);
  for (const auto& [text, gtk] : MODIFIERS) {
    if (text == key) return gtk;
  }
  return {};
}

// GTK key names for a key name of the framework; empty when the name is unknown.
std::vector<std::string> keys(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    if (std::isalnum(static_cast<unsigned char>(c))) {
      return {std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))))};
    }
  }
  const std::string key = lower(name);
  if (key.size() >= 2 && key[0] == 'f' &&
      std::ranges::all_of(key.substr(1), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    const int number = std::stoi(key.substr(1));
    if (number >= 1 && number <= 24) return {fmt::format("F{}", number)};
    return {};
  }
  static const std::array<std::pair<std::string_view, std::vector<std::string>>, 38> NAMED{{
      {"plus", {"plus", "equal", "KP_Add"}},
      {"+", {"plus", "equal", "KP_Add"}},
      {"minus", {"minus", "KP_Subtract"}},
      {"-", {"minus", "KP_Subtract"}},
      {"equal", {"equal"}},
      {"=", {"equal"}},
      {"[", {"bracketleft"}},
      {"bracketleft", {"bracketleft"}},
      {"]", {"bracketright"}},
      {"bracketright", {"bracketright"}},
      {",", {"comma"}},
      {"comma", {"comma"}},
      {".", {"period"}},
      {"period", {"period"}},
      {"/", {"slash"}},
      {"slash", {"slash"}},
      {"\\", {"backslash"}},
      {"backslash", {"backslash"}},
      {";", {"semicolon"}},
      {"'", {"apostrophe"}},
      {"`", {"grave"}},
      {"space", {"space"}},
      {"tab", {"Tab"}},
      {"enter", {"Return"}},
      {"return", {"Return"}},
      {"escape", {"Escape"}},
      {"esc", {"Escape"}},
      {"backspace", {"BackSpace"}},
      {"delete", {"Delete"}},
      {"insert", {"Insert"}},
      {"home", {"Home"}},
      {"end", {"End"}},
      {"pageup", {"Page_Up"}},
      {"pagedown", {"Page_Down"}},
      {"up", {"Up"}},
      {"down", {"Down"}},
      {"left", {"Left"}},
      {"right", {"Right"}},
  }};
  for (const auto& [text, gtk] : NAMED) {
    if (text == key) return gtk;
  }
  return {};
}

}  // namespace

std::expected<std::vector<std::string>, std::string> gtk_accelerators(std::string_view text) {
  // The key is the text after the last '+', except that "Ctrl++" names the '+' key itself.
  std::string_view key_name;
  std::string_view modifiers_text;
  if (text.size() >= 2 && text.ends_with("++")) {
    key_name = "+";
    modifiers_text = text.substr(0, text.size() - 2);
  } else if (const auto plus = text.rfind('+'); plus == std::string_view::npos) {
    key_name = text;
  } else {
    key_name = text.substr(plus + 1);
    modifiers_text = text.substr(0, plus);
  }
  if (key_name.empty()) return std::unexpected(fmt::format("accelerator `{}` has no key", text));

  std::string prefix;
  while (!modifiers_text.empty()) {
    const auto plus = modifiers_text.find('+');
    const std::string_view name = modifiers_text.substr(0, plus);
    const std::string_view gtk = modifier(name);
    if (gtk.empty()) {
      return std::unexpected(fmt::format("accelerator `{}`: unknown modifier `{}`", text, name));
    }
    if (prefix.find(gtk) == std::string::npos) prefix += gtk;
    modifiers_text =
        plus == std::string_view::npos ? std::string_view() : modifiers_text.substr(plus + 1);
    if (plus != std::string_view::npos && modifiers_text.empty()) {
      return std::unexpected(fmt::format("accelerator `{}` has an empty part", text));
    }
  }

  const std::vector<std::string> names = keys(key_name);
  if (names.empty()) {
    return std::unexpected(fmt::format("accelerator `{}`: unknown key `{}`", text, key_name));
  }
  std::vector<std::string> result;
  for (const std::string& name : names) result.push_back(prefix + name);
  return result;
}

}  // namespace framework::backend_gtk
