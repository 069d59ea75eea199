/*
 * Maps each update failure kind to the single text shown to the user and logged as the operation.
 */
#include "updater/update_failure.h"

#include "config/plugin_settings.h"
#include "updater/update_menu_item.h"

namespace quelmor_desktop::updater {

std::string user_text(UpdateFailure::Kind kind) {
  switch (kind) {
    case UpdateFailure::Check:
      return "Could not check for updates. Check your connection and try again from " +
             std::string(CHECK_FOR_UPDATES);
    case UpdateFailure::Dialog:
      return "Could not open the update dialog. Try again from " + std::string(CHECK_FOR_UPDATES);
    case UpdateFailure::Download:
      return "The update could not be downloaded or verified. Your installed app has not changed. "
             "Try again from " +
             std::string(CHECK_FOR_UPDATES);
    // Both install kinds fall through to the one text after the switch, which also covers any
    // value outside the enumerators.
    case UpdateFailure::InstallTask:
    case UpdateFailure::Install:
      break;
  }
  return "The update could not be installed. Try again, or download the latest installer from " +
         std::string(UPDATE_DOWNLOAD_PAGE) + ".";
}

}  // namespace quelmor_desktop::updater
