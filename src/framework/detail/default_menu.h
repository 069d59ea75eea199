#pragma once
// The menu the framework installs when the application is built, until the application sets its
// own: the standard application, edit, view and window commands.

#include "framework/error.h"
#include "framework/menu.h"

namespace framework::detail {

Result<Menu> build_default_menu(const App& app);

}  // namespace framework::detail
