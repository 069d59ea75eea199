#pragma once
// The product's identity as fixed when the program is built: name and identifier from the desktop
// configuration, the version from the project. The hosted URL is the shell's to read (its
// desktop configuration reader), and the context is handed it.

#include <string_view>

namespace quelmor_desktop::identity {

std::string_view product_name();
std::string_view identifier();
std::string_view version();

}  // namespace quelmor_desktop::identity
