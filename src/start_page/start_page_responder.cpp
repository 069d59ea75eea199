#include "start_page/start_page_responder.h"

#include "start_page/start_page_document.h"

namespace quelmor_desktop {

framework::UriResponse start_page_response() {
  const std::string page = start_page_document();
  framework::UriResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "text/html; charset=utf-8"},
                      {"Cache-Control", "no-store"},
                      {"Content-Security-Policy", start_page_content_security_policy()}};
  response.body.assign(page.begin(), page.end());
  return response;
}

void serve_start_page(const framework::UriSchemeContext&, const framework::UriRequest&,
                      framework::UriResponder responder) {
  responder.respond(start_page_response());
}

}  // namespace quelmor_desktop
