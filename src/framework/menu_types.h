#pragma once
// Plain values describing menu entries, shared by the menu handles and the backends.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/ids.h"

namespace framework {

// The standard commands that predefined items perform. They act through the platform and never
// reach the menu-event handler.
enum class PredefinedKind : std::uint8_t {
  separator,
  about,
  services,
  hide,
  hide_others,
  show_all,
  quit,
  close_window,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  fullscreen,
  minimize,
  maximize,  // "Zoom": toggles between maximised and the previous size
};

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes per pixel
  friend bool operator==(const Icon&, const Icon&) = default;
};

// What the About panel shows; unset fields are left to the platform.
struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> short_version;
  std::optional<std::vector<std::string>> authors;
  std::optional<std::string> comments;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> website;
  std::optional<std::string> website_label;
  std::optional<std::string> credits;
  std::optional<Icon> icon;
  friend bool operator==(const AboutMetadata&, const AboutMetadata&) = default;
};

// A custom item was chosen; `id` is the item's own id.
struct MenuEvent {
  std::string id;
};

enum class MenuNodeKind : std::uint8_t { menu_bar, submenu, item, predefined };

// One entry as a backend is told about it when it is made.
struct MenuNodeInfo {
  MenuId id = 0;
  MenuNodeKind kind = MenuNodeKind::item;
  std::string item_id;              // custom items
  std::optional<std::string> text;  // none: the platform's text for a predefined kind
  bool enabled = true;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+Shift+H": modifiers and a key joined by '+'
  PredefinedKind predefined = PredefinedKind::separator;
  std::optional<AboutMetadata> about;
};

}  // namespace framework
