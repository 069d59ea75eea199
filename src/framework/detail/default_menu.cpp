/*
 * Builds the standard application menu from predefined items: a submenu named after the product,
 * then Edit, View and Window. Any item or submenu that fails to build stops the whole menu, which
 * returns that error.
 */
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
    auto item = TRY(PredefinedMenuItem::make(app, kind));
    entries.emplace_back(item);
  }
  return entries;
}

}  // namespace

Result<Menu> build_default_menu(const App& app) {
  auto menu = Menu::make(app);
  // If the menu cannot be made, its error is returned as it is.
  if (!menu) return menu;
  AboutMetadata about;
  about.name = app.context().product_name;
  about.version = support::format_version(app.package_info().version);
  // The About item carries the product name and the formatted package version; it is placed only
  // at the top of the first, product-named submenu.
  auto about_item = TRY(PredefinedMenuItem::about(app, std::nullopt, std::move(about)));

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
    auto items = TRY(predefined(app, kinds));
    if (first) items.insert(items.begin(), about_item);
    first = false;
    auto submenu = TRY(Submenu::with_items(app, title, true, items));
    TRY(menu->append(submenu));
    // The Window submenu is also set as the windows menu, after it has been appended.
    if (title == "Window") {
      TRY(submenu.set_as_windows_menu());
    }
  }
  return menu;
}

}  // namespace framework::detail
