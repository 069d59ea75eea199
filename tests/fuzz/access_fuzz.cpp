// Fuzz target of capabilities resolved against the framework's manifests and the application's,
// and of the access decision made from them. The input is lines, each led by a tag:
//   -            starts the next capability
//   i<text>      its identifier         r<pattern>  a remote URL pattern
//   w<glob>      a window label glob    v<glob>     a web-view label glob
//   p<reference> a permission           o<name>     a platform        l  local pages off
//   c<command>\t<window>\t<web view>\t<page URL>   a call to decide
// Resolving either fails with a reason or yields a table; a call the table allows is one that a
// capability grants by its own words: its window, web view and page match, one of its
// permissions allows the command, and no capability's denial covers the call.

#include <algorithm>
#include <array>
#include <string>

#include "framework/acl/access_check.h"
#include "framework/acl/access_table.h"
#include "framework/acl/command_key.h"
#include "framework/acl/framework_manifests.h"
#include "framework/acl/reference.h"
#include "fuzz_input.h"
#include "support/glob.h"
#include "support/url_pattern.h"

namespace {

using framework::acl::Capability;
using framework::acl::Manifests;
using fuzz::require;

struct Call {
  std::string command, window, webview, page;
};

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t end = text.find(separator);
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return out;
    text.remove_prefix(end + 1);
  }
}

bool any_glob_matches(const std::vector<std::string>& globs, std::string_view label) {
  return std::ranges::any_of(globs, [&](const std::string& text) {
    const auto glob = support::Glob::compile(text);
    return glob && glob->matches(label);
  });
}

// The command keys a permission reference stands for, allowed or denied.
std::vector<std::string> commands_of(const Manifests& manifests, const std::string& text,
                                     bool allowed) {
  std::vector<std::string> keys;
  const auto reference = framework::acl::parse_reference(text);
  if (!reference) return keys;
  const auto manifest = manifests.find(reference->manifest);
  if (manifest == manifests.end()) return keys;
  std::vector<std::string> permissions{reference->permission};
  if (manifest->second.default_set &&
      manifest->second.default_set->identifier == reference->permission &&
      !manifest->second.permissions.contains(reference->permission)) {
    permissions = manifest->second.default_set->permissions;
  }
  for (const std::string& name : permissions) {
    const auto found = manifest->second.permissions.find(name);
    if (found == manifest->second.permissions.end()) continue;
    for (const std::string& command :
         allowed ? found->second.commands_allowed : found->second.commands_denied) {
      keys.push_back(framework::acl::command_key(reference->manifest, command));
    }
  }
  return keys;
}

// Whether `capability`, read by its own words, covers the call with an allow or a deny.
bool covers(const Manifests& manifests, const Capability& capability, const Call& call,
            bool allowed) {
  if (capability.platforms &&
      std::ranges::find(*capability.platforms, framework::acl::current_platform()) ==
          capability.platforms->end()) {
    return false;
  }
  if (!any_glob_matches(capability.windows, call.window)) return false;
  if (!capability.webviews.empty() && !any_glob_matches(capability.webviews, call.webview)) {
    return false;
  }
  const bool page_matches = std::ranges::any_of(capability.remote, [&](const std::string& text) {
    const auto pattern = support::UrlPattern::create(text);
    return pattern && pattern->test(call.page);
  });
  if (!page_matches) return false;
  return std::ranges::any_of(capability.permissions, [&](const std::string& reference) {
    const auto keys = commands_of(manifests, reference, allowed);
    return std::ranges::find(keys, call.command) != keys.end();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Capability> capabilities(1);
  std::vector<Call> calls;
  for (const std::string_view line : split(fuzz::text_of(data, size), '\n')) {
    if (line.empty()) continue;
    const std::string value(line.substr(1));
    Capability& capability = capabilities.back();
    switch (line[0]) {
      case '-':
        capabilities.emplace_back();
        break;
      case 'i':
        capability.identifier = value;
        break;
      case 'r':
        capability.remote.push_back(value);
        break;
      case 'w':
        capability.windows.push_back(value);
        break;
      case 'v':
        capability.webviews.push_back(value);
        break;
      case 'p':
        capability.permissions.push_back(value);
        break;
      case 'o':
        if (!capability.platforms) capability.platforms.emplace();
        capability.platforms->push_back(value);
        break;
      case 'l':
        capability.local = false;
        break;
      case 'c': {
        const auto parts = split(value, '\t');
        if (parts.size() == 4) {
          calls.push_back({std::string(parts[0]), std::string(parts[1]), std::string(parts[2]),
                           std::string(parts[3])});
        }
        break;
      }
      default:
        break;
    }
  }
  for (const Capability& capability : capabilities) {
    for (const std::string& text : capability.permissions) {
      if (const auto reference = framework::acl::parse_reference(text)) {
        require(framework::acl::to_string(*reference) == text, "a reference reads back as written");
      }
    }
  }

  Manifests manifests = framework::acl::framework_manifests();
  const std::array<std::string_view, 1> app_commands = {"record_diagnostic"};
  manifests.emplace(std::string(framework::acl::APP_MANIFEST),
                    framework::acl::manifest_from_commands(
                        std::string(framework::acl::APP_MANIFEST), app_commands, std::nullopt));
  const auto resolved = framework::acl::resolve(manifests, capabilities);
  if (!resolved) {
    require(!resolved.error().message().empty(), "a refusal says why");
    return 0;
  }
  for (const Call& call : calls) {
    const framework::CommandAccess access{call.command, call.window, call.webview, call.page};
    const auto decision = framework::acl::check_access(resolved->table, access);
    const bool granted = std::ranges::any_of(
        capabilities, [&](const Capability& c) { return covers(manifests, c, call, true); });
    const bool denied = std::ranges::any_of(
        capabilities, [&](const Capability& c) { return covers(manifests, c, call, false); });
    require(decision.has_value() == (granted && !denied),
            "a call is allowed exactly when a capability grants it and none denies it");
    if (!decision) require(!decision.error().empty(), "a refusal says why");
  }
  return 0;
}
