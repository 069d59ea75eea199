#pragma once
// The responder of the scheme "quelmor-start": every request gets the same page.

#include "framework/uri_scheme.h"

namespace quelmor_desktop {

framework::UriResponse start_page_response();

void serve_start_page(const framework::UriSchemeContext& context,
                      const framework::UriRequest& request, framework::UriResponder responder);

}  // namespace quelmor_desktop
