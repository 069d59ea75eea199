#include "framework/menu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend_testing/app_fixture.h"

namespace framework {
namespace {

using backend_testing::AppFixture;
using backend_testing::Op;

class MenuTest : public AppFixture {
 protected:
  // A bar with one submenu: a custom item, a separator and Quit.
  Menu build_menu() {
    auto item =
        MenuItem::make(*app, "check-updates", "Check for Updates\u2026", true, std::nullopt);
    auto reload = MenuItem::make(*app, "reload", "Reload", true, "CmdOrCtrl+R");
    auto separator = PredefinedMenuItem::separator(*app);
    auto quit = PredefinedMenuItem::make(*app, PredefinedKind::quit, "Quit quelmor");
    auto submenu = Submenu::with_items(*app, "quelmor", true, {*item, *reload, *separator, *quit});
    auto menu = Menu::make(*app);
    EXPECT_TRUE(menu && submenu && menu->append(*submenu));
    check_updates = *item;
    return *menu;
  }

  std::optional<MenuItem> check_updates;
};

TEST_F(MenuTest, TheModelAndTheBackendHoldTheSameTree) {
  start();
  const Menu menu = build_menu();
  const auto entries = menu.items();
  ASSERT_EQ(entries.size(), 1u);
  const Submenu submenu = *entries[0].as_submenu();
  EXPECT_EQ(submenu.title(), "quelmor");
  const auto items = submenu.items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].as_item(), check_updates);
  EXPECT_EQ(items[1].as_item()->accelerator(), "CmdOrCtrl+R");
  EXPECT_EQ(items[2].as_predefined()->kind(), PredefinedKind::separator);
  EXPECT_EQ(items[3].as_predefined()->text(), "Quit quelmor");

  const auto* mirrored = backend->menu_node(submenu.menu_id());
  ASSERT_NE(mirrored, nullptr);
  std::vector<MenuId> ids;
  for (const auto& item : items) {
    ids.push_back(item.as_item() ? item.as_item()->menu_id() : item.as_predefined()->menu_id());
  }
  EXPECT_EQ(mirrored->children, ids);
}

TEST_F(MenuTest, SetMenuInstallsTheMenuAndReturnsThePreviousOne) {
  start();
  const auto default_menu = app->menu();
  const Menu menu = build_menu();
  auto previous = app->set_menu(menu);
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(*previous, default_menu);
  EXPECT_EQ(app->menu(), menu);
  EXPECT_EQ(backend->app_menu(), menu.menu_id());
}

TEST_F(MenuTest, ATextChangeFromAWorkerReturnsOnlyOnceTheMainThreadMadeIt) {
  start();
  build_menu();
  std::atomic<bool> returned = false;
  Result<void> changed;
  std::jthread worker([&] {
    changed = check_updates->set_text("Checking for Updates\u2026");
    if (changed) changed = check_updates->set_enabled(false);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned);
  EXPECT_EQ(check_updates->text(), "Check for Updates\u2026");
  wait_until([&] { return returned.load(); });
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(check_updates->text(), "Checking for Updates\u2026");
  EXPECT_FALSE(check_updates->is_enabled());
  const auto* mirrored = backend->menu_node(check_updates->menu_id());
  EXPECT_EQ(mirrored->info.text, "Checking for Updates\u2026");
  EXPECT_FALSE(mirrored->info.enabled);
}

TEST_F(MenuTest, AFailedChangeLeavesTheItemAsItWas) {
  start();
  build_menu();
  backend->fail(Op::set_menu_item_text, "menu gone", {.target = "check-updates"});
  const auto changed = check_updates->set_text("Installing Update\u2026");
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().message(), "menu gone");
  EXPECT_EQ(check_updates->text(), "Check for Updates\u2026");
}

TEST_F(MenuTest, AChangeAfterTheLoopEndedFails) {
  start();
  build_menu();
  exit_app();
  std::jthread worker([&] {
    EXPECT_EQ(check_updates->set_enabled(true).error().kind(), ErrorKind::event_loop_closed);
  });
}

TEST_F(MenuTest, OnlyCustomItemsReachTheMenuEventHandler) {
  std::vector<std::string> ids;
  builder.on_menu_event([&](const App&, const MenuEvent& event) { ids.push_back(event.id); });
  start();
  const Menu menu = build_menu();
  ASSERT_TRUE(backend->inject_menu_choice("reload"));
  ASSERT_TRUE(backend->inject_menu_choice("check-updates"));
  const auto quit = menu.items()[0].as_submenu()->items()[3].as_predefined();
  backend->inject_menu_activation(quit->menu_id());
  EXPECT_EQ(ids, (std::vector<std::string>{"reload", "check-updates"}));
  EXPECT_EQ(backend->calls(Op::perform_predefined),
            (std::vector<backend_testing::Call>{{Op::perform_predefined, "quit", ""}}));
}

TEST_F(MenuTest, ASubmenuStopsAtTheFirstEntryThatFails) {
  start();
  auto first = MenuItem::make(*app, "first", "First", true, std::nullopt);
  backend->fail(Op::create_menu_node, "no more items", {.target = "second"});
  auto second = MenuItem::make(*app, "second", "Second", true, std::nullopt);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "no more items");

  auto third = MenuItem::make(*app, "third", "Third", true, std::nullopt);
  backend->clear_calls();
  backend->fail(Op::append_menu_node, "append refused", {.target = "View"});
  auto submenu = Submenu::with_items(*app, "View", true, {*first, *third});
  ASSERT_FALSE(submenu.has_value());
  EXPECT_EQ(submenu.error().message(), "append refused");
  EXPECT_EQ(backend->calls(Op::append_menu_node).size(), 1u);
}

}  // namespace
}  // namespace framework
