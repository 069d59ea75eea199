#pragma once
// Entry point of the update flow, called at start-up (manual = false) and from the menu.

#include "framework/app.h"

namespace quelmor_desktop::updater {

void start_update_check(const framework::App& app, bool manual);

}  // namespace quelmor_desktop::updater
