#include "updater/update_failure.h"

#include "config/plugin_settings.h"

namespace quelmor_desktop::updater {

std::string user_text(UpdateFailure::Kind kind) {
  switch (kind) {
    case UpdateFailure::Check:
      return "Could not check for updates. Check your connection and try again from Check for "
             "Updates\u2026";
    case UpdateFailure::Dialog:
      return "Could not open the update dialog. Try again from Check for Updates\u2026";
    case UpdateFailure::Download:
      return "The update could not be downloaded or verified. Your installed app has not changed. "
             "Try again from Check for Updates\u2026";
    case UpdateFailure::InstallTask:
    case UpdateFailure::Install:
      break;
  }
  return "The update could not be installed. Try again, or download the latest installer from " +
         std::string(UPDATE_DOWNLOAD_PAGE) + ".";
}

}  // namespace quelmor_desktop::updater
