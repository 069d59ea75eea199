#pragma once
// Native menus as shared handles: a menu bar holds submenus, submenus hold items, and every handle
// to an entry refers to the same entry, so a change through one shows everywhere. Making entries
// and changing them are main-thread operations; called from another thread they are handed to
// the main thread and return once the change is made there.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/error.h"
#include "framework/menu_types.h"

namespace framework {

class App;
class MenuEntry;

namespace detail {
struct MenuNode;
}

// A custom item: choosing it hands its id to the menu-event handler.
class MenuItem {
 public:
  static Result<MenuItem> make(const App& app, std::string id, std::string text, bool enabled,
                               std::optional<std::string> accelerator);

  const std::string& id() const;
  std::string text() const;
  bool is_enabled() const;
  const std::optional<std::string>& accelerator() const;

  Result<void> set_text(std::string text) const;
  Result<void> set_enabled(bool enabled) const;

  MenuId menu_id() const;
  friend bool operator==(const MenuItem& a, const MenuItem& b) { return a.node_ == b.node_; }

 private:
  friend class MenuEntry;
  explicit MenuItem(std::shared_ptr<detail::MenuNode> node) : node_(std::move(node)) {}
  std::shared_ptr<detail::MenuNode> node_;
};

// A standard command of the platform (or a separator); it never reaches the menu-event handler.
class PredefinedMenuItem {
 public:
  // `text` replaces the platform's text for the kind.
  static Result<PredefinedMenuItem> make(const App& app, PredefinedKind kind,
                                         std::optional<std::string> text = std::nullopt);
  static Result<PredefinedMenuItem> about(const App& app, std::optional<std::string> text,
                                          AboutMetadata metadata);
  static Result<PredefinedMenuItem> separator(const App& app);

  PredefinedKind kind() const;
  std::optional<std::string> text() const;
  const std::optional<AboutMetadata>& about_metadata() const;

  MenuId menu_id() const;

 private:
  friend class MenuEntry;
  explicit PredefinedMenuItem(std::shared_ptr<detail::MenuNode> node) : node_(std::move(node)) {}
  std::shared_ptr<detail::MenuNode> node_;
};

class Submenu {
 public:
  // Makes the submenu, then appends the items in order; the first failure is the result.
  static Result<Submenu> with_items(const App& app, std::string title, bool enabled,
                                    std::initializer_list<MenuEntry> items);
  static Result<Submenu> with_items(const App& app, std::string title, bool enabled,
                                    const std::vector<MenuEntry>& items);

  std::string title() const;
  bool is_enabled() const;
  std::vector<MenuEntry> items() const;

  Result<void> append(const MenuEntry& entry) const;
  // This submenu becomes the application's windows menu, where the platform lists its windows.
  Result<void> set_as_windows_menu() const;

  MenuId menu_id() const;

 private:
  friend class MenuEntry;
  explicit Submenu(std::shared_ptr<detail::MenuNode> node) : node_(std::move(node)) {}
  std::shared_ptr<detail::MenuNode> node_;
};

// A menu bar.
class Menu {
 public:
  static Result<Menu> make(const App& app);

  std::vector<MenuEntry> items() const;
  Result<void> append(const MenuEntry& entry) const;

  MenuId menu_id() const;
  friend bool operator==(const Menu& a, const Menu& b) { return a.node_ == b.node_; }

  explicit Menu(std::shared_ptr<detail::MenuNode> node) : node_(std::move(node)) {}
  const std::shared_ptr<detail::MenuNode>& node() const { return node_; }

 private:
  std::shared_ptr<detail::MenuNode> node_;
};

// Any entry of a submenu or menu bar.
class MenuEntry {
 public:
  MenuEntry(const MenuItem& item) : node_(item.node_) {}            // NOLINT: implicit
  MenuEntry(const PredefinedMenuItem& item) : node_(item.node_) {}  // NOLINT: implicit
  MenuEntry(const Submenu& submenu) : node_(submenu.node_) {}       // NOLINT: implicit

  MenuNodeKind kind() const;
  std::optional<MenuItem> as_item() const;
  std::optional<PredefinedMenuItem> as_predefined() const;
  std::optional<Submenu> as_submenu() const;

  const std::shared_ptr<detail::MenuNode>& node() const { return node_; }

 private:
  explicit MenuEntry(std::shared_ptr<detail::MenuNode> node) : node_(std::move(node)) {}
  friend std::vector<MenuEntry> entries_of(const detail::MenuNode& node);
  std::shared_ptr<detail::MenuNode> node_;
};

}  // namespace framework
