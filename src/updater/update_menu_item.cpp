/*
 * Sets the managed update menu item's label, then its enabled flag only if the label change
 * succeeded, and logs the first failure.
 */
#include "updater/update_menu_item.h"

#include "support/log.h"
#include "updater/update_state.h"

namespace quelmor_desktop::updater {

void set_update_menu_item(const framework::App& app, std::string_view text, bool enabled) {
  const auto& item = app.state<UpdateMenu>().item;
  auto changed = item.set_text(std::string(text));
  if (changed) changed = item.set_enabled(enabled);
  if (!changed) support::log::warn(LOG_TARGET, "updater_menu_failed: {}", changed.error());
}

}  // namespace quelmor_desktop::updater
