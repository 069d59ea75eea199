/*
 * Keeps the application menu as a tree of nodes keyed by MenuId, each mirrored into GMenu models
 * and an application action named "m" plus its id, so GTK's activations can be traced back to a
 * MenuId and reported to BackendEvents. attach must come first: it stores the application whose
 * action map every later create adds to. create registers an entry, and append places it in its
 * parent's model and records where, so set_text can rebuild it in each place. After each change to
 * the tree or to the installed bar, update_accelerators recomputes which entries are reachable
 * from the installed bar and gives keys only to those. The windows menu keeps a final section that
 * set_window_list refills with one item per open window.
 */
#include "backend_gtk/menu_gtk.h"

#include <fmt/format.h>

#include <charconv>
#include <set>

#include "backend_gtk/accelerator.h"
#include "framework/detail/guard.h"

namespace framework::backend_gtk {
namespace {

// A label that changes while its menu is closed is seen by nobody, so tests of flows that walk an
// item through several labels (a download's progress) ask for each change on standard error:
// QUELMOR_TRACE_MENU_TEXT=1 prints "menu_text <item id> <text>" per change. Read once.
void trace_text_change(const MenuNodeInfo& info, const std::string& text) {
  // g_strcmp0 accepts a null pointer, so an unset variable just reads as not enabled.
  static const bool enabled = g_strcmp0(g_getenv("QUELMOR_TRACE_MENU_TEXT"), "1") == 0;
  if (enabled) g_printerr("menu_text %s %s\n", info.item_id.c_str(), text.c_str());
}

// The inverse of menu_id_of: entry 42 gets the action "m42", and with the "app." prefix that
// becomes the detailed name used in menu items and accelerators.
std::string action_name(MenuId id) {
  return fmt::format("m{}", id);
}

// Parses only names of the form action_name makes: "m42" gives 42, while "m" alone is refused by
// the length check and "m4x" by the check that from_chars used up the whole name.
std::optional<MenuId> menu_id_of(GSimpleAction* action) {
  const std::string_view name = g_action_get_name(G_ACTION(action));
  MenuId id = 0;
  if (name.size() < 2 || name[0] != 'm') return std::nullopt;
  const auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), id);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return id;
}

// The keys GTK users expect for the standard commands; the framework's own items bring theirs.
std::vector<std::string> predefined_accelerators(PredefinedKind kind) {
  using K = PredefinedKind;
  switch (kind) {
    case K::quit:
      return {"<Control>q"};
    case K::close_window:
      return {"<Control>w"};
    case K::hide:
      return {"<Control>h"};
    case K::undo:
      return {"<Control>z"};
    case K::redo:
      return {"<Control><Shift>z"};
    case K::cut:
      return {"<Control>x"};
    case K::copy:
      return {"<Control>c"};
    case K::paste:
      return {"<Control>v"};
    case K::select_all:
      return {"<Control>a"};
    case K::fullscreen:
      return {"F11"};
    case K::minimize:
      return {"<Control>m"};
    // About, services, hide-others, show-all, maximize and separators get no key.
    default:
      return {};
  }
}

// Commands that have no counterpart on Linux stay in the menu, disabled.
bool has_linux_counterpart(PredefinedKind kind) {
  return kind != PredefinedKind::services && kind != PredefinedKind::hide_others;
}

}  // namespace

// Both keyvals are lowered so the shifted keyval of a Shift accelerator still matches:
// Ctrl+Shift+Z arrives as "Z", which lowers to the "z" parsed from "<Control><Shift>z". A string
// GTK cannot parse leaves the key at 0 and matches nothing.
bool accelerator_matches(const char* accelerator, const GdkEventKey& event) {
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(accelerator, &key, &modifiers);
  if (key == 0) return false;
  const auto relevant = static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  return gdk_keyval_to_lower(event.keyval) == gdk_keyval_to_lower(key) &&
         (event.state & relevant) == (static_cast<guint>(modifiers) & relevant);
}

std::string predefined_text(PredefinedKind kind, std::string_view product_name) {
  using K = PredefinedKind;
  switch (kind) {
    case K::separator:
      return "";
    case K::about:
      return fmt::format("About {}", product_name);
    case K::services:
      return "Services";
    case K::hide:
      return fmt::format("Hide {}", product_name);
    case K::hide_others:
      return "Hide Others";
    case K::show_all:
      return "Show All";
    case K::quit:
      return fmt::format("Quit {}", product_name);
    case K::close_window:
      return "Close Window";
    case K::undo:
      return "Undo";
    case K::redo:
      return "Redo";
    case K::cut:
      return "Cut";
    case K::copy:
      return "Copy";
    case K::paste:
      return "Paste";
    case K::select_all:
      return "Select All";
    case K::fullscreen:
      return "Toggle Full Screen";
    case K::minimize:
      return "Minimize";
    case K::maximize:
      return "Zoom";
  }
  // Reached only for a value outside the listed kinds.
  return "";
}

void MenuModel::attach(GtkApplication* application, BackendEvents* events, std::string product_name,
                       FocusWindow focus_window) {
  application_ = application;
  events_ = events;
  product_name_ = std::move(product_name);
  focus_window_ = std::move(focus_window);
  focus_action_ =
      GRef<GSimpleAction>::adopt(g_simple_action_new("focus-window", G_VARIANT_TYPE_UINT64));
  g_signal_connect(focus_action_.get(), "activate", G_CALLBACK(on_focus_window), this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(focus_action_.get()));
}

MenuModel::Node* MenuModel::find(MenuId id) {
  const auto found = nodes_.find(id);
  return found == nodes_.end() ? nullptr : &found->second;
}

// Every check runs before anything is built or added, so a failed create leaves no node and no
// action behind. Accelerators from the entry's description are translated to GTK syntax and, like
// the predefined ones, parsed once more here, because gtk_accelerator_parse reports an unknown key
// only by leaving it at 0.
Result<void> MenuModel::create(const MenuNodeInfo& info) {
  if (nodes_.contains(info.id)) {
    return fail(ErrorKind::backend, fmt::format("menu entry {} exists already", info.id));
  }
  std::vector<std::string> accelerators;
  if (info.kind == MenuNodeKind::item && info.accelerator) {
    auto translated = gtk_accelerators(*info.accelerator);
    if (!translated) return fail(ErrorKind::invalid_argument, translated.error());
    accelerators = std::move(*translated);
  } else if (info.kind == MenuNodeKind::predefined) {
    accelerators = predefined_accelerators(info.predefined);
  }
  for (const std::string& accelerator : accelerators) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
    if (key == 0) {
      return fail(ErrorKind::invalid_argument,
                  fmt::format("GTK does not know the accelerator {}", accelerator));
    }
  }

  Node node;
  node.info = info;
  if (info.kind == MenuNodeKind::predefined) {
    // An entry's own text wins; otherwise the standard text, e.g. "Quit " followed by the product
    // name.
    node.text = info.text.value_or(predefined_text(info.predefined, product_name_));
  } else {
    node.text = info.text.value_or("");
  }
  if (info.kind == MenuNodeKind::menu_bar || info.kind == MenuNodeKind::submenu) {
    node.model = GRef<GMenu>::adopt(g_menu_new());
  }
  const bool separator =
      info.kind == MenuNodeKind::predefined && info.predefined == PredefinedKind::separator;
  // Menu bars and separators get no action, so set_enabled refuses them and they never carry
  // accelerators.
  if (!separator && info.kind != MenuNodeKind::menu_bar) {
    const std::string name = action_name(info.id);
    if (info.kind == MenuNodeKind::submenu) {
      // A submenu's action is the boolean GTK sets while the submenu is open; disabling it keeps
      // the submenu shut.
      node.action = GRef<GSimpleAction>::adopt(
          g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(FALSE)));
      g_signal_connect(node.action.get(), "change-state", G_CALLBACK(on_change_state), this);
    } else {
      node.action = GRef<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr));
      g_signal_connect(node.action.get(), "activate", G_CALLBACK(on_activate), this);
    }
    // Services and Hide Others stay disabled even when the entry asks to be enabled.
    const bool enabled = info.enabled && (info.kind != MenuNodeKind::predefined ||
                                          has_linux_counterpart(info.predefined));
    g_simple_action_set_enabled(node.action.get(), enabled);
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(node.action.get()));
    node.accelerators = std::move(accelerators);
  }
  nodes_.emplace(info.id, std::move(node));
  return {};
}

// The submenu item names its stateful action under "submenu-action", which is how GTK links
// opening the submenu to that action's boolean state.
GMenuItem* MenuModel::make_item(const Node& node) const {
  const std::string detailed = "app." + action_name(node.info.id);
  if (node.info.kind == MenuNodeKind::submenu) {
    GMenuItem* item = g_menu_item_new_submenu(node.text.c_str(), G_MENU_MODEL(node.model.get()));
    g_menu_item_set_attribute(item, "submenu-action", "s", detailed.c_str());
    return item;
  }
  return g_menu_item_new(node.text.c_str(), detailed.c_str());
}

// Inserts before the window list when this is the windows menu: with three sections of which the
// last is the list, the new section goes in at position 2.
GMenu* MenuModel::current_section(Node& submenu) {
  if (submenu.new_section || submenu.sections.empty()) {
    auto section = GRef<GMenu>::adopt(g_menu_new());
    // The window list stays the last section of the windows menu.
    int position = g_menu_model_get_n_items(G_MENU_MODEL(submenu.model.get()));
    if (windows_menu_ == submenu.info.id && window_section_) --position;
    g_menu_insert_section(submenu.model.get(), position, nullptr, G_MENU_MODEL(section.get()));
    submenu.sections.push_back(std::move(section));
    submenu.new_section = false;
  }
  return submenu.sections.back().get();
}

// The child is recorded among the parent's children before accelerators are recomputed, so an
// entry hung under the installed bar gets its keys at once. The placement stores the item count
// before the append, which is the index the new item takes.
Result<void> MenuModel::append(MenuId parent_id, MenuId child_id) {
  Node* parent = find(parent_id);
  Node* child = find(child_id);
  if (parent == nullptr || child == nullptr) {
    return fail(ErrorKind::backend, "no such menu entry");
  }
  if (!parent->model) {
    return fail(ErrorKind::invalid_argument, "entries can only be added to menus and submenus");
  }
  const bool separator = child->info.kind == MenuNodeKind::predefined &&
                         child->info.predefined == PredefinedKind::separator;
  parent->children.push_back(child_id);
  update_accelerators();
  if (parent->info.kind == MenuNodeKind::menu_bar) {
    // The bar is drawn without sections, so a separator there has no visible effect.
    if (separator) return {};
    const int index = g_menu_model_get_n_items(G_MENU_MODEL(parent->model.get()));
    GMenuItem* item = make_item(*child);
    g_menu_append_item(parent->model.get(), item);
    g_object_unref(item);
    child->placements.push_back({parent->model.get(), index});
    return {};
  }
  if (separator) {
    parent->new_section = true;
    return {};
  }
  GMenu* section = current_section(*parent);
  const int index = g_menu_model_get_n_items(G_MENU_MODEL(section));
  GMenuItem* item = make_item(*child);
  g_menu_append_item(section, item);
  g_object_unref(item);
  child->placements.push_back({section, index});
  return {};
}

// GMenu has no call that changes an item in place, so each placement is removed and a freshly made
// item is inserted at the same index.
void MenuModel::replace_placements(const Node& node) {
  for (const Placement& placement : node.placements) {
    GMenuItem* item = make_item(node);
    g_menu_remove(placement.menu, placement.index);
    g_menu_insert_item(placement.menu, placement.index, item);
    g_object_unref(item);
  }
}

Result<void> MenuModel::set_text(MenuId id, std::string_view text) {
  Node* node = find(id);
  if (node == nullptr) return fail(ErrorKind::backend, "no such menu entry");
  node->text = std::string(text);
  replace_placements(*node);
  // The trace runs even when the text is unchanged.
  trace_text_change(node->info, node->text);
  return {};
}

Result<void> MenuModel::set_enabled(MenuId id, bool enabled) {
  Node* node = find(id);
  if (node == nullptr) return fail(ErrorKind::backend, "no such menu entry");
  if (!node->action) return fail(ErrorKind::invalid_argument, "this menu entry cannot be disabled");
  g_simple_action_set_enabled(node->action.get(), enabled);
  return {};
}

// The window list is always the last item of the windows menu (current_section inserts before it),
// so moving the role to another submenu removes that last item from the old one. Assigning
// window_section_ drops the old section.
Result<void> MenuModel::set_windows_menu(MenuId submenu_id) {
  Node* submenu = find(submenu_id);
  if (submenu == nullptr || submenu->info.kind != MenuNodeKind::submenu) {
    return fail(ErrorKind::invalid_argument, "the windows menu must be a submenu");
  }
  if (windows_menu_ == submenu_id) return {};
  if (windows_menu_ && window_section_) {
    Node* previous = find(*windows_menu_);
    const int last = g_menu_model_get_n_items(G_MENU_MODEL(previous->model.get())) - 1;
    g_menu_remove(previous->model.get(), last);
  }
  windows_menu_ = submenu_id;
  window_section_ = GRef<GMenu>::adopt(g_menu_new());
  g_menu_append_section(submenu->model.get(), nullptr, G_MENU_MODEL(window_section_.get()));
  // What came after the window list (nothing yet) starts a section of its own.
  submenu->new_section = true;
  return {};
}

// An empty argument uninstalls the bar, which strips every accelerator on the next update.
Result<void> MenuModel::set_menu_bar(std::optional<MenuId> bar) {
  if (bar) {
    const Node* node = find(*bar);
    if (node == nullptr || node->info.kind != MenuNodeKind::menu_bar) {
      return fail(ErrorKind::invalid_argument, "the application menu must be a menu bar");
    }
  }
  bar_ = bar;
  update_accelerators();
  return {};
}

// Walks the tree from the installed bar; the installed set stops the walk from visiting an entry
// twice when it was appended in more than one place. Only entries whose state flips are sent to
// GTK: gaining keys installs the list, and losing them passes a list holding only the terminating
// null, which clears that action's keys.
void MenuModel::update_accelerators() {
  std::set<MenuId> installed;
  std::vector<MenuId> pending;
  if (bar_) pending.push_back(*bar_);
  while (!pending.empty()) {
    const MenuId id = pending.back();
    pending.pop_back();
    if (!installed.insert(id).second) continue;
    // at cannot throw here: append only records children that exist.
    const Node& node = nodes_.at(id);
    pending.insert(pending.end(), node.children.begin(), node.children.end());
  }
  for (auto& [id, node] : nodes_) {
    const bool active = installed.contains(id) && !node.accelerators.empty();
    if (active == node.accelerators_active) continue;
    node.accelerators_active = active;
    std::vector<const char*> list;
    if (active) {
      for (const std::string& accelerator : node.accelerators) list.push_back(accelerator.c_str());
    }
    list.push_back(nullptr);
    const std::string detailed = "app." + action_name(id);
    gtk_application_set_accels_for_action(application_, detailed.c_str(), list.data());
  }
}

// Only Quit entries whose keys are active count, so a Quit entry of a replaced bar matches
// nothing.
bool MenuModel::quits(const GdkEventKey& event) const {
  for (const auto& [id, node] : nodes_) {
    if (!node.accelerators_active || node.info.kind != MenuNodeKind::predefined ||
        node.info.predefined != PredefinedKind::quit) {
      continue;
    }
    for (const std::string& accelerator : node.accelerators) {
      if (accelerator_matches(accelerator.c_str(), event)) return true;
    }
  }
  return false;
}

GMenuModel* MenuModel::menu_bar() const {
  if (!bar_) return nullptr;
  return G_MENU_MODEL(nodes_.at(*bar_).model.get());
}

void MenuModel::set_window_list(const std::vector<std::pair<WindowId, std::string>>& windows) {
  // Does nothing until set_windows_menu has been called.
  if (!window_section_) return;
  g_menu_remove_all(window_section_.get());
  for (const auto& [id, title] : windows) {
    GMenuItem* item = g_menu_item_new(title.c_str(), nullptr);
    // Each item activates the shared focus-window action with the window id as its uint64 target.
    g_menu_item_set_action_and_target_value(item, "app.focus-window", g_variant_new_uint64(id));
    g_menu_append_item(window_section_.get(), item);
    g_object_unref(item);
  }
}

void MenuModel::on_activate(GSimpleAction* action, GVariant*, gpointer self) noexcept {
  detail::guarded([&] {
    auto* model = static_cast<MenuModel*>(self);
    // The id comes back from the action's name; events that arrive before attach stored a receiver
    // are dropped.
    if (const auto id = menu_id_of(action); id && model->events_ != nullptr) {
      model->events_->menu_activated(*id);
    }
  });
}

void MenuModel::on_change_state(GSimpleAction* action, GVariant* value, gpointer) noexcept {
  // The requested state is taken as given, which lets GTK open and close the submenu.
  g_simple_action_set_state(action, value);
}

void MenuModel::on_focus_window(GSimpleAction*, GVariant* parameter, gpointer self) noexcept {
  detail::guarded([&] {
    auto* model = static_cast<MenuModel*>(self);
    // The parameter is the window id set as the item's target in set_window_list.
    if (parameter != nullptr && model->focus_window_) {
      model->focus_window_(g_variant_get_uint64(parameter));
    }
  });
}

}  // namespace framework::backend_gtk
