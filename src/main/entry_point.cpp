// quelmor-desktop: for now it loads its desktop configuration and reports what it would show.

#include <fmt/format.h>

#include "main/desktop_config.h"
#include "support/panic.h"

int main() {
  support::route_terminate_through_panic_hook();
  const quelmor_desktop::DesktopConfig config = quelmor_desktop::load_desktop_config();
  fmt::print("hosted URL: {}\n", quelmor_desktop::hosted_url().href());
  fmt::print("product name: {}\n", config.name);
  fmt::print("window size: {}x{}\n", config.width, config.height);
  fmt::print("minimum window size: {}x{}\n", config.min_width, config.min_height);
  return 0;
}
