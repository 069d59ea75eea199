/*
 * Builds the JSON configuration objects and the self-calling script texts that app windows inject,
 * using the embedded script files and the allowed origins. allowed_origins lists the hosted origin
 * and the start page base without trailing slashes, and both config builders embed that list.
 * configured_script wraps a function text and a configuration into one call expression.
 */
#include "main/page_scripts.h"

#include <nlohmann/json.hpp>

#include "embedded/diagnostics_js.h"
#include "embedded/find_bar_js.h"
#include "embedded/macos_chrome_js.h"
#include "main/desktop_config.h"
#include "start_page/start_page_url.h"

namespace quelmor_desktop {

std::vector<std::string> allowed_origins() {
  std::string start_origin(START_PAGE_BASE);
  while (start_origin.ends_with('/')) start_origin.pop_back();
  return {hosted_url().origin().serialize(), start_origin};
}

std::string macos_chrome_config_json() {
  return nlohmann::json{
      {"controlsHeight", 35.0}, {"controlsWidth", 56.0}, {"origins", allowed_origins()}}
      .dump();
}

std::string diagnostics_script_config_json() {
  return nlohmann::json{{"origins", allowed_origins()}}.dump();
}

std::string configured_script(std::string_view function_text, std::string_view config_json) {
  std::string script;
  script.reserve(function_text.size() + config_json.size() + 8);
  script += '(';
  script += function_text;
  // The line break stops a trailing // comment in the function text from swallowing the closing
  // parenthesis; function_text strips the file's own newlines, so this one is needed.
  script += "\n)(";
  script += config_json;
  script += ");";
  return script;
}

namespace {

// The function text ends with its closing brace; the file's own final line break is not part of
// it.
std::string_view function_text(std::string_view file) {
  while (file.ends_with('\n')) file.remove_suffix(1);
  // The result is a view into the embedded text, not a copy.
  return file;
}

}  // namespace

std::string diagnostics_script() {
  return configured_script(function_text(embedded::diagnostics_js()),
                           diagnostics_script_config_json());
}

std::string macos_chrome_script() {
  return configured_script(function_text(embedded::macos_chrome_js()), macos_chrome_config_json());
}

std::string_view find_bar_script() {
  return embedded::find_bar_js();
}

}  // namespace quelmor_desktop
