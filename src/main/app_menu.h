#pragma once
// The native menu bar: the product's own commands among the system's standard ones.

#include "framework/app.h"
#include "framework/menu.h"

namespace quelmor_desktop {

// Also registers the item "check-updates" as the managed UpdateMenu (an earlier registration
// stays). The first failing menu operation is the result.
framework::Result<framework::Menu> build_app_menu(const framework::App& app);

}  // namespace quelmor_desktop
