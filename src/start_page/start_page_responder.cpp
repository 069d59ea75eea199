/*
 * Wraps the start page document in a response and a scheme handler that ignores the context and
 * the request and answers each one with the same page.
 */
#include "start_page/start_page_responder.h"

#include "start_page/start_page_document.h"

namespace quelmor_desktop {

framework::UriResponse start_page_response(const support::Url& home) {
  const std::string page = start_page_document(home);
  framework::UriResponse response;
  response.status = 200;
  // The policy header travels with the page so that it covers the page's inline script and style.
  response.headers = {{"Content-Type", "text/html; charset=utf-8"},
                      {"Cache-Control", "no-store"},
                      {"Content-Security-Policy", start_page_content_security_policy()}};
  response.body.assign(page.begin(), page.end());
  return response;
}

framework::UriSchemeHandler start_page_handler(support::Url home) {
  // The lambda owns its copy of home and rebuilds the page on every request.
  return [home = std::move(home)](const framework::UriSchemeContext&, const framework::UriRequest&,
                                  framework::UriResponder responder) {
    responder.respond(start_page_response(home));
  };
}

}  // namespace quelmor_desktop
