#pragma once
// Accelerator texts of the framework ("CmdOrCtrl+Shift+H": modifier names and one key name joined
// by '+') in GTK's accelerator syntax. GTK's own parser reads neither these modifier names nor
// key names such as "Plus", so the translation is done here.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace framework::backend_gtk {

// The GTK accelerators for `text`, the first one shown in menus. A key with a second key on the
// keyboard gives more than one ("Plus" is also reached as "=" without Shift and on the keypad).
// CmdOrCtrl is Control here; Cmd, Super and Meta are the Super key.
std::expected<std::vector<std::string>, std::string> gtk_accelerators(std::string_view text);

}  // namespace framework::backend_gtk
