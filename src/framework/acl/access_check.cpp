#include "framework/acl/access_check.h"

#include <fmt/format.h>

#include <algorithm>

namespace framework::acl {
namespace {

bool any_matches(const std::vector<support::Glob>& globs, std::string_view label) {
  return std::ranges::any_of(globs, [&](const support::Glob& glob) { return glob.matches(label); });
}

bool covered_by_any(const GrantMap& map, const CommandAccess& access) {
  const auto entry = map.find(access.command);
  if (entry == map.end()) return false;
  return std::ranges::any_of(entry->second,
                             [&](const Grant& grant) { return grant_covers(grant, access); });
}

}  // namespace

bool grant_covers(const Grant& grant, const CommandAccess& access) {
  // A grant for the application's own pages matches nothing: no page is local (see the header).
  if (!grant.remote_pattern || !grant.remote_pattern->test(access.page_url)) return false;
  if (!any_matches(grant.window_globs, access.window_label)) return false;
  return grant.webview_globs.empty() || any_matches(grant.webview_globs, access.webview_label);
}

std::expected<void, std::string> check_access(const AccessTable& table,
                                              const CommandAccess& access) {
  if (covered_by_any(table.denied, access)) {
    return std::unexpected(fmt::format("command {} denied on window `{}`, web view `{}` at {}",
                                       access.command, access.window_label, access.webview_label,
                                       access.page_url));
  }
  if (covered_by_any(table.allowed, access)) return {};
  return std::unexpected(fmt::format(
      "command {} not allowed on window `{}`, web view `{}` at {}: no capability grants it there",
      access.command, access.window_label, access.webview_label, access.page_url));
}

}  // namespace framework::acl
