#pragma once
// The configuration objects of the page scripts every app window runs, and the script texts built
// around them.

#include <string>
#include <vector>

namespace quelmor_desktop {

// The hosted origin, then the start page's "quelmor-start://localhost".
std::vector<std::string> allowed_origins();

// Compact JSON, keys in byte order, numbers as doubles ("35.0").
std::string macos_chrome_config_json();
std::string diagnostics_script_config_json();

// "(<function text>\n)(<config>);" — the page calls the function once with its configuration.
std::string configured_script(std::string_view function_text, std::string_view config_json);

// The page diagnostics script, called with its configuration.
std::string diagnostics_script();
// The window-chrome script, called with its configuration.
std::string macos_chrome_script();
// The find bar: a whole script of its own, without configuration.
std::string_view find_bar_script();

}  // namespace quelmor_desktop
