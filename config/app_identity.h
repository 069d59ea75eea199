#pragma once
// The product's identity as fixed when the program is built: name, identifier and hosted URL from
// the desktop configuration, the version from the project.

#include <string_view>

namespace quelmor_desktop::identity {

std::string_view product_name();
std::string_view identifier();
std::string_view version();
std::string_view hosted_url();

}  // namespace quelmor_desktop::identity
