#include "framework/detail/default_menu.h"

#include <vector>

#include "framework/app.h"
#include "support/semver.h"

namespace framework::detail {
namespace {

Result<std::vector<MenuEntry>> predefined(const App& app,
                                          const std::vector<PredefinedKind>& kinds) {
  std::vector<MenuEntry> entries;
  for (const PredefinedKind kind : kinds) {
    auto item = PredefinedMenuItem::make(app, kind);
    if (!item) return std::unexpected(item.error());
    entries.emplace_back(*item);
  }
  return entries;
}

}  // namespace

Result<Menu> build_default_menu(const App& app) {
  auto menu = Menu::make(app);
  if (!menu) return menu;
  AboutMetadata about;
  about.name = app.context().product_name;
  about.version = support::format_version(app.package_info().version);
  auto about_item = PredefinedMenuItem::about(app, std::nullopt, std::move(about));
  if (!about_item) return std::unexpected(about_item.error());

  using K = PredefinedKind;
  struct SubmenuKinds {
    std::string title;
    std::vector<PredefinedKind> kinds;
  };
  const SubmenuKinds submenus[] = {
      {app.context().product_name,
       {K::separator, K::services, K::separator, K::hide, K::hide_others, K::show_all, K::separator,
        K::quit}},
      {"Edit", {K::undo, K::redo, K::separator, K::cut, K::copy, K::paste, K::select_all}},
      {"View", {K::fullscreen}},
      {"Window", {K::minimize, K::maximize, K::separator, K::close_window}},
  };
  bool first = true;
  for (const auto& [title, kinds] : submenus) {
    auto items = predefined(app, kinds);
    if (!items) return std::unexpected(items.error());
    if (first) items->insert(items->begin(), *about_item);
    first = false;
    auto submenu = Submenu::with_items(app, title, true, *items);
    if (!submenu) return std::unexpected(submenu.error());
    if (auto appended = menu->append(*submenu); !appended) return std::unexpected(appended.error());
    if (title == "Window") {
      if (auto windows = submenu->set_as_windows_menu(); !windows) {
        return std::unexpected(windows.error());
      }
    }
  }
  return menu;
}

}  // namespace framework::detail
