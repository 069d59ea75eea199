#include "framework/acl/runtime_authority.h"

#include <mutex>

#include "framework/app.h"

namespace framework::acl {

Result<void> RuntimeAuthority::add_capability(const Capability& capability) {
  // The manifests never change after construction, so resolving needs no lock; only the merge
  // does, and then checks wait for at most one merge.
  auto table = resolve_capability(resolved_.manifests, capability);
  if (!table) return std::unexpected(table.error());
  std::unique_lock lock(mutex_);
  merge_table(resolved_.table, std::move(*table));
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

Result<void> add_capability(const App& app, const Capability& capability) {
  auto* authority = dynamic_cast<RuntimeAuthority*>(app.authority().get());
  if (authority == nullptr) {
    return fail(ErrorKind::invalid_argument,
                "the application's authority does not take capabilities at run time");
  }
  return authority->add_capability(capability);
}

}  // namespace framework::acl
