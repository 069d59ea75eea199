#include "framework/acl/runtime_authority.h"

#include <algorithm>
#include <mutex>

#include "framework/app.h"

namespace framework::acl {

Result<void> RuntimeAuthority::add_capability(const Capability& capability) {
  // The manifests never change after construction, so resolving needs no lock; only the merge
  // does, and then checks wait for at most one merge.
  auto table = TRY(resolve_capability(resolved_.manifests, capability));
  std::unique_lock lock(mutex_);
  merge_table(resolved_.table, std::move(table));
  return {};
}

ResolvedAccess RuntimeAuthority::snapshot() const {
  std::shared_lock lock(mutex_);
  return resolved_;
}

std::expected<void, std::string> RuntimeAuthority::check_impl(const CommandAccess& access) const {
  std::shared_lock lock(mutex_);
  return check_access(resolved_.table, access);
}

namespace {

bool fixed_text(const std::string& component) {
  return !component.empty() && component.find_first_of("*:(){}?+\\") == std::string::npos;
}

// The origin of a pattern that covers every page of one origin: fixed scheme, host and port,
// and any credentials, path, query and fragment.
std::optional<std::string> whole_origin(const support::UrlPattern& pattern) {
  const bool any_page = pattern.username() == "*" && pattern.password() == "*" &&
                        (pattern.pathname() == "*" || pattern.pathname() == "/*") &&
                        pattern.search() == "*" && pattern.hash() == "*";
  const bool fixed_port = pattern.port().empty() || fixed_text(pattern.port());
  if (!any_page || !fixed_text(pattern.protocol()) || !fixed_text(pattern.hostname()) ||
      !fixed_port) {
    return std::nullopt;
  }
  std::string origin = pattern.protocol() + "://" + pattern.hostname();
  if (!pattern.port().empty()) origin += ":" + pattern.port();
  return origin;
}

}  // namespace

std::vector<std::string> RuntimeAuthority::origins_granted_impl(std::string_view command) const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> origins;
  const auto allowed = resolved_.table.allowed.find(command);
  if (allowed == resolved_.table.allowed.end()) return origins;
  const auto denied = resolved_.table.denied.find(command);
  for (const Grant& grant : allowed->second) {
    if (!grant.remote_pattern) continue;
    const auto origin = whole_origin(*grant.remote_pattern);
    if (!origin) continue;
    // A denial that may reach any page of the host keeps the origin out, since the engine
    // would settle it whole. Denials for the application's own pages reach no remote page.
    const std::string& host = grant.remote_pattern->hostname();
    const bool denied_there = denied != resolved_.table.denied.end() &&
                              std::ranges::any_of(denied->second, [&](const Grant& denial) {
                                if (!denial.remote_pattern) return false;
                                const std::string& denied_host = denial.remote_pattern->hostname();
                                return denied_host == host || !fixed_text(denied_host);
                              });
    if (!denied_there && std::ranges::find(origins, *origin) == origins.end()) {
      origins.push_back(*origin);
    }
  }
  return origins;
}

Result<void> add_capability(const App& app, const Capability& capability) {
  auto* authority = dynamic_cast<RuntimeAuthority*>(app.authority().get());
  if (authority == nullptr) {
    return fail(ErrorKind::invalid_argument,
                "the application's authority does not take capabilities at run time");
  }
  return authority->add_capability(capability);
}

}  // namespace framework::acl
