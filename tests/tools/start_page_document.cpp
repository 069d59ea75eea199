// Writes the start page exactly as the shell serves it: the filled document by default, the
// Content-Security-Policy header value with --csp, the hosted URL it was filled with with
// --hosted-url. Lets the page be loaded in a browser under test without the shell around it.

#include "start_page/start_page_document.h"

#include <iostream>
#include <string_view>

#include "main/desktop_config.h"

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (argc > 2 || (!mode.empty() && mode != "--csp" && mode != "--hosted-url")) {
    std::cerr << "usage: start_page_document [--csp | --hosted-url]\n";
    return 2;
  }
  if (mode == "--csp") {
    std::cout << quelmor_desktop::start_page_content_security_policy() << '\n';
  } else if (mode == "--hosted-url") {
    std::cout << quelmor_desktop::hosted_url().href() << '\n';
  } else {
    // The body as served, byte for byte: no newline of our own after it.
    std::cout << quelmor_desktop::start_page_document(quelmor_desktop::hosted_url());
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
