#include "framework/menu.h"

#include "framework/app.h"
#include "framework/detail/app_core.h"
#include "framework/detail/core_access.h"
#include "framework/detail/menu_node.h"

namespace framework {
namespace {

using detail::AppCore;
using detail::MenuNode;

Result<std::shared_ptr<MenuNode>> make_node(const App& app, MenuNodeInfo info) {
  const auto& core = detail::CoreAccess::core(app);
  info.id = core->next_menu_id();
  auto node = std::make_shared<MenuNode>(info, core);
  TRY(core->call_on_main([&] { return core->backend().create_menu_node(info); }));
  core->remember_menu_node(node);
  return node;
}

// Runs a backend change for `node` on the main thread; `apply` updates the model once the
// backend made the change.
template <typename Change, typename Apply>
Result<void> change(const std::shared_ptr<MenuNode>& node, Change backend_change, Apply apply) {
  const auto core = node->app.lock();
  if (!core) return event_loop_closed();
  return core->call_on_main([&]() -> Result<void> {
    if (auto changed = backend_change(core->backend()); !changed) return changed;
    std::lock_guard lock(node->mutex);
    apply(*node);
    return {};
  });
}

Result<void> append_node(const std::shared_ptr<MenuNode>& parent, const MenuEntry& entry) {
  const auto& child = entry.node();
  return change(
      parent,
      [&](Backend& backend) { return backend.append_menu_node(parent->info.id, child->info.id); },
      [&](MenuNode& node) { node.children.push_back(child); });
}

}  // namespace

std::vector<MenuEntry> entries_of(const MenuNode& node) {
  std::lock_guard lock(node.mutex);
  std::vector<MenuEntry> entries;
  for (const auto& child : node.children) entries.push_back(MenuEntry(child));
  return entries;
}

Result<MenuItem> MenuItem::make(const App& app, std::string id, std::string text, bool enabled,
                                std::optional<std::string> accelerator) {
  MenuNodeInfo info;
  info.kind = MenuNodeKind::item;
  info.item_id = std::move(id);
  info.text = std::move(text);
  info.enabled = enabled;
  info.accelerator = std::move(accelerator);
  auto node = TRY(make_node(app, std::move(info)));
  return MenuItem(std::move(node));
}

const std::string& MenuItem::id() const {
  return node_->info.item_id;
}
std::string MenuItem::text() const {
  std::lock_guard lock(node_->mutex);
  return node_->text.value_or("");
}
bool MenuItem::is_enabled() const {
  std::lock_guard lock(node_->mutex);
  return node_->enabled;
}
const std::optional<std::string>& MenuItem::accelerator() const {
  return node_->info.accelerator;
}
MenuId MenuItem::menu_id() const {
  return node_->info.id;
}

Result<void> MenuItem::set_text(std::string text) const {
  return change(
      node_, [&](Backend& backend) { return backend.set_menu_item_text(node_->info.id, text); },
      [&](MenuNode& node) { node.text = text; });
}

Result<void> MenuItem::set_enabled(bool enabled) const {
  return change(
      node_,
      [&](Backend& backend) { return backend.set_menu_item_enabled(node_->info.id, enabled); },
      [&](MenuNode& node) { node.enabled = enabled; });
}

Result<PredefinedMenuItem> PredefinedMenuItem::make(const App& app, PredefinedKind kind,
                                                    std::optional<std::string> text) {
  MenuNodeInfo info;
  info.kind = MenuNodeKind::predefined;
  info.predefined = kind;
  info.text = std::move(text);
  auto node = TRY(make_node(app, std::move(info)));
  return PredefinedMenuItem(std::move(node));
}

Result<PredefinedMenuItem> PredefinedMenuItem::about(const App& app,
                                                     std::optional<std::string> text,
                                                     AboutMetadata metadata) {
  MenuNodeInfo info;
  info.kind = MenuNodeKind::predefined;
  info.predefined = PredefinedKind::about;
  info.text = std::move(text);
  info.about = std::move(metadata);
  auto node = TRY(make_node(app, std::move(info)));
  return PredefinedMenuItem(std::move(node));
}

Result<PredefinedMenuItem> PredefinedMenuItem::separator(const App& app) {
  return make(app, PredefinedKind::separator);
}

PredefinedKind PredefinedMenuItem::kind() const {
  return node_->info.predefined;
}
std::optional<std::string> PredefinedMenuItem::text() const {
  return node_->info.text;
}
const std::optional<AboutMetadata>& PredefinedMenuItem::about_metadata() const {
  return node_->info.about;
}
MenuId PredefinedMenuItem::menu_id() const {
  return node_->info.id;
}

Result<Submenu> Submenu::with_items(const App& app, std::string title, bool enabled,
                                    std::initializer_list<MenuEntry> items) {
  return with_items(app, std::move(title), enabled, std::vector<MenuEntry>(items));
}

Result<Submenu> Submenu::with_items(const App& app, std::string title, bool enabled,
                                    const std::vector<MenuEntry>& items) {
  MenuNodeInfo info;
  info.kind = MenuNodeKind::submenu;
  info.text = std::move(title);
  info.enabled = enabled;
  auto node = TRY(make_node(app, std::move(info)));
  Submenu submenu(std::move(node));
  for (const MenuEntry& item : items) {
    TRY(submenu.append(item));
  }
  return submenu;
}

std::string Submenu::title() const {
  return node_->info.text.value_or("");
}
bool Submenu::is_enabled() const {
  return node_->info.enabled;
}
std::vector<MenuEntry> Submenu::items() const {
  return entries_of(*node_);
}
Result<void> Submenu::append(const MenuEntry& entry) const {
  return append_node(node_, entry);
}
MenuId Submenu::menu_id() const {
  return node_->info.id;
}

Result<void> Submenu::set_as_windows_menu() const {
  return change(
      node_, [&](Backend& backend) { return backend.set_windows_menu(node_->info.id); },
      [](MenuNode&) {});
}

Result<Menu> Menu::make(const App& app) {
  MenuNodeInfo info;
  info.kind = MenuNodeKind::menu_bar;
  auto node = TRY(make_node(app, std::move(info)));
  return Menu(std::move(node));
}

std::vector<MenuEntry> Menu::items() const {
  return entries_of(*node_);
}
Result<void> Menu::append(const MenuEntry& entry) const {
  return append_node(node_, entry);
}
MenuId Menu::menu_id() const {
  return node_->info.id;
}

MenuNodeKind MenuEntry::kind() const {
  return node_->info.kind;
}

std::optional<MenuItem> MenuEntry::as_item() const {
  if (kind() != MenuNodeKind::item) return std::nullopt;
  return MenuItem(node_);
}
std::optional<PredefinedMenuItem> MenuEntry::as_predefined() const {
  if (kind() != MenuNodeKind::predefined) return std::nullopt;
  return PredefinedMenuItem(node_);
}
std::optional<Submenu> MenuEntry::as_submenu() const {
  if (kind() != MenuNodeKind::submenu) return std::nullopt;
  return Submenu(node_);
}

}  // namespace framework
