#pragma once
// The shell's root log target, under which start-up, the window factory and the menu write.

#include <string_view>

namespace quelmor_desktop::logging {

// Every module's target begins with it ("quelmor_desktop::updater"): that is how the diagnostics
// logger tells the shell's INFO messages from the framework's and the libraries'.
inline constexpr std::string_view SHELL_LOG_TARGET = "quelmor_desktop";

}  // namespace quelmor_desktop::logging
