#include "framework/acl/access_table.h"

#include <fmt/format.h>

#include <algorithm>

#include "framework/acl/command_key.h"
#include "framework/acl/reference.h"
#include "support/platform.h"

namespace framework::acl {
namespace {

struct Granted {
  std::string reference;
  std::string manifest;
  const Permission* permission;
};

std::unexpected<Error> refuse(const Capability& capability, std::string_view why) {
  return fail(ErrorKind::invalid_argument,
              fmt::format("capability `{}`: {}", capability.identifier, why));
}

Result<std::vector<support::Glob>> compile_globs(const Capability& capability,
                                                 const std::vector<std::string>& globs) {
  std::vector<support::Glob> compiled;
  for (const std::string& glob : globs) {
    auto made = support::Glob::compile(glob);
    if (!made) {
      return refuse(capability, fmt::format("the label glob `{}` does not compile: {}", glob,
                                            made.error().message));
    }
    compiled.push_back(std::move(*made));
  }
  return compiled;
}

// One grant per kind of page, without a scope yet.
Result<std::vector<Grant>> page_grants(const Capability& capability) {
  auto windows = TRY(compile_globs(capability, capability.windows));
  auto webviews = TRY(compile_globs(capability, capability.webviews));
  Grant base;
  base.windows = capability.windows;
  base.webviews = capability.webviews;
  base.window_globs = std::move(windows);
  base.webview_globs = std::move(webviews);
  std::vector<Grant> grants;
  if (capability.local) grants.push_back(base);
  for (const std::string& pattern : capability.remote) {
    auto compiled = support::UrlPattern::create(pattern);
    if (!compiled) {
      return refuse(capability, fmt::format("the URL pattern `{}` does not parse: {}", pattern,
                                            compiled.error().message));
    }
    Grant& grant = grants.emplace_back(base);
    grant.remote = pattern;
    grant.remote_pattern = std::move(*compiled);
  }
  return grants;
}

// The permissions a reference stands for: one, or the members of a default set.
Result<std::vector<Granted>> look_up(const Manifests& manifests, const Capability& capability,
                                     const std::string& text) {
  auto reference = parse_reference(text);
  if (!reference) return refuse(capability, reference.error().message());
  const auto manifest = manifests.find(reference->manifest);
  if (manifest == manifests.end()) {
    return refuse(capability, fmt::format("permission `{}` names no known manifest", text));
  }
  if (const auto found = manifest->second.permissions.find(reference->permission);
      found != manifest->second.permissions.end()) {
    return std::vector<Granted>{{text, reference->manifest, &found->second}};
  }
  const auto& set = manifest->second.default_set;
  if (!set || set->identifier != reference->permission) {
    return refuse(capability, fmt::format("permission `{}` is not defined by manifest `{}`", text,
                                          reference->manifest));
  }
  std::vector<Granted> members;
  for (const std::string& member : set->permissions) {
    const auto found = manifest->second.permissions.find(member);
    if (found == manifest->second.permissions.end()) {
      return refuse(capability, fmt::format("the set `{}` lists `{}`, which manifest `{}` lacks",
                                            text, member, reference->manifest));
    }
    members.push_back(
        {to_string({reference->manifest, member}), reference->manifest, &found->second});
  }
  return members;
}

void add_grants(GrantMap& map, const std::string& key, const std::vector<Grant>& grants) {
  std::vector<Grant>& entry = map[key];
  for (const Grant& grant : grants) {
    if (std::ranges::find(entry, grant) == entry.end()) entry.push_back(grant);
  }
}

}  // namespace

std::string_view current_platform() {
  return support::platform::CAPABILITY_PLATFORM;
}

Result<AccessTable> resolve_capability(const Manifests& manifests, const Capability& capability) {
  std::vector<Granted> granted;
  for (const std::string& text : capability.permissions) {
    auto found = TRY(look_up(manifests, capability, text));
    granted.insert(granted.end(), found.begin(), found.end());
  }
  if (capability.windows.empty()) return refuse(capability, "it names no window");
  auto pages = TRY(page_grants(capability));

  AccessTable table;
  if (capability.platforms &&
      std::ranges::find(*capability.platforms, current_platform()) == capability.platforms->end()) {
    return table;
  }
  for (const Granted& entry : granted) {
    std::vector<Grant> grants = pages;
    if (entry.permission->scope) {
      table.scopes.insert_or_assign(entry.reference, *entry.permission->scope);
      for (Grant& grant : grants) grant.scope = entry.reference;
    }
    for (const std::string& command : entry.permission->commands_allowed) {
      add_grants(table.allowed, command_key(entry.manifest, command), grants);
    }
    for (const std::string& command : entry.permission->commands_denied) {
      add_grants(table.denied, command_key(entry.manifest, command), grants);
    }
  }
  return table;
}

void merge_table(AccessTable& into, AccessTable from) {
  for (auto& [key, grants] : from.allowed) add_grants(into.allowed, key, grants);
  for (auto& [key, grants] : from.denied) add_grants(into.denied, key, grants);
  for (auto& [reference, scope] : from.scopes) {
    into.scopes.insert_or_assign(reference, std::move(scope));
  }
}

Result<ResolvedAccess> resolve(Manifests manifests, std::span<const Capability> capabilities) {
  ResolvedAccess resolved{std::move(manifests), {}};
  for (const Capability& capability : capabilities) {
    auto table = TRY(resolve_capability(resolved.manifests, capability));
    merge_table(resolved.table, std::move(table));
  }
  return resolved;
}

}  // namespace framework::acl
