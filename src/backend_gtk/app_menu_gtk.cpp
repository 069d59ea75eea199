// The application menu bar in every window, the Windows menu's list and the menu operations the
// framework calls.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "backend_gtk/internal.h"

namespace framework::backend_gtk {

int menu_bar_height(AppWindow& window) {
  if (window.chrome.menu_bar == nullptr) return 0;
  gint minimum = 0;
  gint natural = 0;
  gtk_widget_get_preferred_height(window.chrome.menu_bar, &minimum, &natural);
  return natural;
}

void Backend::install_menu_bar(AppWindow& window) {
  const int before = menu_bar_height(window);
  if (window.chrome.menu_bar != nullptr) {
    gtk_widget_destroy(window.chrome.menu_bar);
    window.chrome.menu_bar = nullptr;
  }
  if (GMenuModel* model = menus_.menu_bar(); model != nullptr) {
    window.chrome.menu_bar = gtk_menu_bar_new_from_model(model);
    gtk_box_pack_start(window.chrome.menu_slot, window.chrome.menu_bar, FALSE, FALSE, 0);
    gtk_widget_show_all(window.chrome.menu_bar);
  }
  // A window that exists already keeps the size of its content: the window grows or shrinks by
  // what the bar's height changed. One being made takes the bar into its first size instead.
  const int change = menu_bar_height(window) - before;
  if (change == 0 || !gtk_widget_get_realized(GTK_WIDGET(window.window)) ||
      window.state.maximized || window.state.fullscreen) {
    return;
  }
  gint width = 0;
  gint height = 0;
  gtk_window_get_size(window.window, &width, &height);
  gtk_window_resize(window.window, width, std::max(1, height + change));
}

void Backend::refresh_windows_menu() {
  std::vector<std::pair<WindowId, std::string>> listed;
  for (AppWindow* window : windows()) {
    if (!gtk_widget_get_visible(GTK_WIDGET(window->window))) continue;
    const char* title = gtk_window_get_title(window->window);
    listed.emplace_back(window->id, title != nullptr ? title : window->label);
  }
  menus_.set_window_list(listed);
}

Result<void> Backend::create_menu_node_impl(const MenuNodeInfo& definition) {
  return menus_.create(definition);
}

Result<void> Backend::append_menu_node_impl(MenuId parent, MenuId child) {
  return menus_.append(parent, child);
}

Result<void> Backend::set_app_menu_impl(std::optional<MenuId> menu_bar) {
  if (auto set = menus_.set_menu_bar(menu_bar); !set) return set;
  for (AppWindow* window : windows()) install_menu_bar(*window);
  return {};
}

Result<void> Backend::set_windows_menu_impl(MenuId submenu) {
  if (auto set = menus_.set_windows_menu(submenu); !set) return set;
  refresh_windows_menu();
  return {};
}

Result<void> Backend::set_menu_item_text_impl(MenuId item, std::string_view text) {
  return menus_.set_text(item, text);
}

Result<void> Backend::set_menu_item_enabled_impl(MenuId item, bool enabled) {
  return menus_.set_enabled(item, enabled);
}

}  // namespace framework::backend_gtk
