/*
 * Builds the start page by filling three markers in the embedded HTML template: the mark SVG, the
 * start module script and the home URL as a JSON string literal. The second function gives the
 * Content-Security-Policy text that the responder sends with that page.
 */
#include "start_page/start_page_document.h"

#include <nlohmann/json.hpp>

#include "embedded/quelmor_mark_svg.h"
#include "embedded/start_module_mjs.h"
#include "embedded/start_page_html.h"
#include "framework/ipc.h"
#include "support/panic.h"

namespace quelmor_desktop {
namespace {

// Each search resumes just past the inserted text, so a replacement that contains the marker is
// not expanded again: marker "X" with replacement "XX" turns "aXb" into "aXXb" and stops.
void replace_all(std::string& text, std::string_view marker, std::string_view replacement) {
  for (auto at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + replacement.size())) {
    text.replace(at, marker.size(), replacement);
  }
}

}  // namespace

std::string start_page_document(const support::Url& home_url) {
  std::string home;
  try {
    // dump() gives a quoted, escaped JSON string that can stand in the script as a literal. It
    // throws on an href that is not valid UTF-8, and that ends the process.
    home = nlohmann::json(home_url.href()).dump();
  } catch (const nlohmann::json::exception& error) {
    support::fatal_stop("serializable hosted URL", error.what());
  }
  std::string page(embedded::start_page_html());
  replace_all(page, "__QUELMOR_MARK__", embedded::quelmor_mark_svg());
  replace_all(page, "__QUELMOR_START_SCRIPT__", embedded::start_module_mjs());
  // The home marker is filled last, after the script is in place, so a home marker inside the
  // start module is filled too, and the URL text is never scanned for the other markers.
  replace_all(page, "__QUELMOR_HOME__", home);
  return page;
}

std::string start_page_content_security_policy() {
  return "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
         "img-src data:; connect-src https: http: ipc: " +
         std::string(framework::IPC_ORIGIN) + "; base-uri 'none'; form-action 'none'";
}

}  // namespace quelmor_desktop
