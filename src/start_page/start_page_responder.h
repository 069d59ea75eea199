#pragma once
// The responder of the scheme "quelmor-start": every request gets the same page, which leads on
// to `home` (the hosted URL).

#include "framework/uri_scheme.h"
#include "support/url.h"

namespace quelmor_desktop {

framework::UriResponse start_page_response(const support::Url& home);

framework::UriSchemeHandler start_page_handler(support::Url home);

}  // namespace quelmor_desktop
