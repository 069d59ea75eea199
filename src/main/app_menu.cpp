/*
 * Builds the native menu bar from short item descriptions. Each submenu is listed as a sequence of
 * Item variants. make_items turns them into menu entries in order, and append_submenu wraps those
 * entries in a submenu and appends it to the bar. build_app_menu makes the update-check item
 * first, because that one item is both handed to app.manage and placed in the "quelmor" submenu.
 * It then appends six submenus and marks the last one as the windows menu. Every step goes through
 * TRY, so the first failing operation ends the build.
 */
#include "main/app_menu.h"

#include <variant>
#include <vector>

#include "framework/error.h"
#include "support/semver.h"
#include "updater/update_menu_item.h"
#include "updater/update_state.h"

namespace quelmor_desktop {
namespace {

using framework::MenuEntry;
using framework::PredefinedKind;
using framework::Result;

// A product command; its id is what the app sees when it is chosen.
struct Custom {
  const char* id;
  const char* text;
  // nullptr means no keyboard shortcut and becomes std::nullopt at 490.
  const char* accelerator = nullptr;
};
struct Predefined {
  PredefinedKind kind;
  // nullptr keeps the system's own label for this kind; given text replaces it, as with "Hide
  // quelmor".
  const char* text = nullptr;
};
struct Separator {};
// Wraps an entry built before the list, so a caller that must keep a handle to it, like the
// update-check item, can still place it here.
struct Made {
  MenuEntry entry;
};
using Item = std::variant<Custom, Predefined, Separator, Made>;

// Makes the items in order; the first failure ends it.
Result<std::vector<MenuEntry>> make_items(const framework::App& app,
                                          std::initializer_list<Item> items) {
  std::vector<MenuEntry> entries;
  for (const Item& item : items) {
    // TRY unwraps each visit's Result. The first failure returns at once and no entries are
    // returned.
    entries.push_back(TRY(std::visit(
        [&](const auto& described) -> Result<MenuEntry> {
          using T = std::decay_t<decltype(described)>;
          if constexpr (std::is_same_v<T, Custom>) {
            auto accelerator = described.accelerator
                                   ? std::optional<std::string>(described.accelerator)
                                   : std::nullopt;
            // Custom items are always created enabled.
            return framework::MenuItem::make(app, described.id, described.text, true, accelerator);
          } else if constexpr (std::is_same_v<T, Predefined>) {
            auto text = described.text ? std::optional<std::string>(described.text) : std::nullopt;
            return framework::PredefinedMenuItem::make(app, described.kind, text);
          } else if constexpr (std::is_same_v<T, Separator>) {
            return framework::PredefinedMenuItem::separator(app);
          } else {
            return described.entry;
          }
        },
        item)));
  }
  return entries;
}

Result<framework::Submenu> append_submenu(const framework::App& app, const framework::Menu& bar,
                                          const char* title, std::initializer_list<Item> items) {
  // Order matters: entries, then the submenu, then the append. A failed append leaves a submenu
  // that is not on the bar.
  auto entries = TRY(make_items(app, items));
  auto submenu = TRY(framework::Submenu::with_items(app, title, true, entries));
  TRY(bar.append(submenu));
  return submenu;
}

}  // namespace

Result<framework::Menu> build_app_menu(const framework::App& app) {
  framework::AboutMetadata about;
  about.name = "quelmor";
  about.version = support::format_version(app.package_info().version);

  auto bar = TRY(framework::Menu::make(app));
  // Made before any submenu so the same item can be registered as the UpdateMenu and listed under
  // "quelmor".
  auto check_updates =
      TRY(framework::MenuItem::make(app, std::string(updater::CHECK_UPDATES_ID),
                                    std::string(updater::CHECK_FOR_UPDATES), true, std::nullopt));
  app.manage(updater::UpdateMenu{check_updates});
  // The about panel shows "quelmor" and the package version as format_version renders it.
  auto about_item = TRY(framework::PredefinedMenuItem::about(app, "About quelmor", about));

  using K = PredefinedKind;
  TRY(append_submenu(app, bar, "quelmor",
                     {Made{about_item}, Made{check_updates}, Separator{}, Predefined{K::services},
                      Separator{}, Predefined{K::hide, "Hide quelmor"}, Predefined{K::hide_others},
                      Predefined{K::show_all}, Separator{}, Predefined{K::quit, "Quit quelmor"}}));
  TRY(append_submenu(app, bar, "File",
                     {Custom{"new", "New Window", "CmdOrCtrl+N"}, Predefined{K::close_window}}));
  TRY(append_submenu(app, bar, "Edit",
                     {Predefined{K::undo}, Predefined{K::redo}, Separator{}, Predefined{K::cut},
                      Predefined{K::copy}, Predefined{K::paste}, Predefined{K::select_all},
                      Separator{}, Custom{"find", "Find…", "CmdOrCtrl+F"}}));
  TRY(append_submenu(
      app, bar, "View",
      {Custom{"reload", "Reload", "CmdOrCtrl+R"}, Separator{},
       Custom{"zoom-in", "Zoom In", "CmdOrCtrl+Plus"},
       Custom{"zoom-out", "Zoom Out", "CmdOrCtrl+-"},
       Custom{"zoom-reset", "Actual Size", "CmdOrCtrl+0"}, Separator{}, Predefined{K::fullscreen},
       Separator{}, Custom{"devtools", "Developer Tools"}}));
  TRY(append_submenu(
      app, bar, "Navigation",
      {Custom{"back", "Back", "CmdOrCtrl+["}, Custom{"forward", "Forward", "CmdOrCtrl+]"},
       Custom{"home", "Home", "CmdOrCtrl+Shift+H"}}));
  auto window_menu = TRY(append_submenu(
      app, bar, "Window",
      {Predefined{K::minimize}, Predefined{K::maximize}, Predefined{K::close_window}}));
  // Hands this submenu to the system as its windows menu.
  TRY(window_menu.set_as_windows_menu());
  return bar;
}

}  // namespace quelmor_desktop
