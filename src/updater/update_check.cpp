#include "updater/update_check.h"

namespace quelmor_desktop::updater {

// The check, prompt, download and install arrive with the updater client; until then this entry
// point, which the setup hook and the menu already call, starts nothing.
void start_update_check(const framework::App&, bool) {}

}  // namespace quelmor_desktop::updater
