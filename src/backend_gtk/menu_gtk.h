#pragma once
// The application menu as one GMenu model with one application action per entry. Every app window
// shows a menu bar made from the same model (Linux has no global menu bar), so a change to an
// entry shows in all windows at once; an entry's enabled state is its action's. Separators start
// a new section of the model, which GTK draws as a separator line.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend_gtk/gobject_ref.h"
#include "framework/backend.h"

namespace framework::backend_gtk {

class MenuModel {
 public:
  using FocusWindow = std::function<void(WindowId)>;

  // Actions go into the application's action map; `focus_window` serves the window list.
  void attach(GtkApplication* application, BackendEvents* events, std::string product_name,
              FocusWindow focus_window);

  Result<void> create(const MenuNodeInfo& info);
  Result<void> append(MenuId parent, MenuId child);
  Result<void> set_text(MenuId id, std::string_view text);
  Result<void> set_enabled(MenuId id, bool enabled);
  Result<void> set_windows_menu(MenuId submenu);
  Result<void> set_menu_bar(std::optional<MenuId> bar);

  // Whether the key is an accelerator of a Quit entry of the installed menu bar.
  bool quits(const GdkEventKey& event) const;

  // The model of the installed menu bar; null when there is none.
  GMenuModel* menu_bar() const;
  // The open app windows, listed at the end of the windows menu.
  void set_window_list(const std::vector<std::pair<WindowId, std::string>>& windows);

 private:
  struct Placement {
    GMenu* menu = nullptr;  // owned by the parent's model
    int index = 0;
  };
  struct Node {
    MenuNodeInfo info;
    std::string text;
    GRef<GMenu> model;                  // menu bars and submenus
    std::vector<GRef<GMenu>> sections;  // submenus: their sections, in order
    bool new_section = true;            // the next entry starts a section (after a separator)
    GRef<GSimpleAction> action;
    std::vector<Placement> placements;
    std::vector<MenuId> children;
    std::vector<std::string> accelerators;
    bool accelerators_active = false;
  };

  Node* find(MenuId id);
  GMenuItem* make_item(const Node& node) const;
  void replace_placements(const Node& node);
  // The section of `submenu` the next entry goes into.
  GMenu* current_section(Node& submenu);
  // Keys reach the entries of the installed menu bar only: a menu that was replaced keeps its
  // actions, and its accelerators would otherwise still take the keys.
  void update_accelerators();

  static void on_activate(GSimpleAction* action, GVariant* parameter, gpointer self) noexcept;
  static void on_change_state(GSimpleAction* action, GVariant* value, gpointer self) noexcept;
  static void on_focus_window(GSimpleAction* action, GVariant* parameter, gpointer self) noexcept;

  GtkApplication* application_ = nullptr;
  BackendEvents* events_ = nullptr;
  std::string product_name_;
  FocusWindow focus_window_;
  std::map<MenuId, Node> nodes_;
  std::optional<MenuId> bar_;
  std::optional<MenuId> windows_menu_;
  GRef<GMenu> window_section_;
  GRef<GSimpleAction> focus_action_;
};

// Whether a key event is the key of an accelerator in GTK's syntax ("<Control>q"). Caps Lock and
// the other modifiers GTK ignores in accelerators are ignored here too.
bool accelerator_matches(const char* accelerator, const GdkEventKey& event);

// The text GTK shows for a predefined entry without a text of its own.
std::string predefined_text(PredefinedKind kind, std::string_view product_name);

}  // namespace framework::backend_gtk
