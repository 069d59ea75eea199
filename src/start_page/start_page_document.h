#pragma once
// The start page's document and the headers it is served with.

#include <string>
#include <string_view>

#include "support/url.h"

namespace quelmor_desktop {

// The template with the mark, the start module and `home` (as a JSON string) filled in.
std::string start_page_document(const support::Url& home);

// The page may run only its own inline script and style, show data: images, connect to http(s)
// and to the command bridge, and may set no base URL and submit no form.
std::string start_page_content_security_policy();

}  // namespace quelmor_desktop
