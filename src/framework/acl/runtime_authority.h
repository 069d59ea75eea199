#pragma once
// The application's authority over page commands: the access table resolved from the context's
// capabilities, which capabilities added at run time extend. Install it as `Context::authority`;
// afterwards `add_capability(app, ...)` reaches it through the application.

#include <memory>
#include <shared_mutex>

#include "framework/acl/access_check.h"
#include "framework/acl/access_table.h"
#include "framework/authority.h"
#include "framework/error.h"

namespace framework {
class App;
}

namespace framework::acl {

class RuntimeAuthority final : public Authority {
 public:
  explicit RuntimeAuthority(ResolvedAccess resolved) : resolved_(std::move(resolved)) {}

  // Resolves `capability` against the manifests and merges its grants under the lock. On an
  // error (say, a permission no manifest defines) nothing of it is merged.
  Result<void> add_capability(const Capability& capability);

  // A copy of the current table and manifests.
  ResolvedAccess snapshot() const;

 protected:
  std::expected<void, std::string> check_impl(const CommandAccess& access) const override;
  std::vector<std::string> origins_granted_impl(std::string_view command) const override;

 private:
  mutable std::shared_mutex mutex_;
  ResolvedAccess resolved_;
};

// Adds `capability` to the application's authority; an error when that is not a RuntimeAuthority.
Result<void> add_capability(const App& app, const Capability& capability);

}  // namespace framework::acl
