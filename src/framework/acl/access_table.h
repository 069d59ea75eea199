#pragma once
// The resolved access table: for each command key, the grants that follow from the capabilities.
// One grant per kind of page a capability covers (its own pages first when `local`, then one per
// remote URL pattern), each with the capability's window and web-view globs.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/acl/capability.h"
#include "framework/acl/manifest.h"
#include "framework/error.h"
#include "support/glob.h"
#include "support/url_pattern.h"

namespace framework::acl {

struct Grant {
  // None: the application's own pages; otherwise the URL pattern a remote page must match.
  std::optional<std::string> remote;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  // The reference of the permission whose scope applies (a key of AccessTable::scopes).
  std::optional<std::string> scope;

  // Compiled once when the grant is made.
  std::optional<support::UrlPattern> remote_pattern;
  std::vector<support::Glob> window_globs;
  std::vector<support::Glob> webview_globs;

  friend bool operator==(const Grant& a, const Grant& b) {
    return a.remote == b.remote && a.windows == b.windows && a.webviews == b.webviews &&
           a.scope == b.scope;
  }
};

using GrantMap = std::map<std::string, std::vector<Grant>, std::less<>>;

struct AccessTable {
  GrantMap allowed;
  GrantMap denied;
  std::map<std::string, Scope, std::less<>> scopes;
};

struct ResolvedAccess {
  Manifests manifests;  // what capabilities added later are resolved against
  AccessTable table;
};

// The grants of one capability. An error, and no grants, when a reference is malformed or names
// no manifest, permission or default set, when a glob or URL pattern does not compile, or when
// the capability names no window. A capability for other platforms yields an empty table.
Result<AccessTable> resolve_capability(const Manifests& manifests, const Capability& capability);

// Adds the grants of `from` to `into`; a grant already present for a command is not repeated.
void merge_table(AccessTable& into, AccessTable from);

Result<ResolvedAccess> resolve(Manifests manifests, std::span<const Capability> capabilities);

// "linux" or "macOS": the name platform lists of capabilities are matched against.
std::string_view current_platform();

}  // namespace framework::acl
