#pragma once
// The desktop configuration compiled into the program: the hosted URL, the product name and the
// window sizes. Read anew at every call; nothing is cached.

#include <expected>
#include <string>
#include <string_view>

#include "support/url.h"

namespace quelmor_desktop {

struct DesktopConfig {
  std::string url;
  std::string name;
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
};

// Both stop the program when the compiled-in text is broken ("validated desktop configuration",
// "validated hosted URL"); that only happens with a broken build.
DesktopConfig load_desktop_config();
support::Url hosted_url();

// The same work over a given text, for the build-time check and for tests.
std::expected<DesktopConfig, std::string> parse_desktop_config(std::string_view text);
DesktopConfig load_desktop_config_from(std::string_view text);
support::Url hosted_url_from(std::string_view text);

}  // namespace quelmor_desktop
