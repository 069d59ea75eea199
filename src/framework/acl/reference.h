#pragma once
// References to permissions from outside their manifest: "<manifest>:<permission>"
// ("core:window:allow-set-theme": manifest "core:window"), or a bare identifier for the
// application's own ("allow-record-diagnostic").

#include <string>
#include <string_view>

#include "framework/error.h"

namespace framework::acl {

struct PermissionRef {
  std::string manifest;
  std::string permission;
  friend bool operator==(const PermissionRef&, const PermissionRef&) = default;
};

// Each ':'-separated piece is kebab-case: lower-case ASCII letters, digits and '-', starting with
// a letter and not ending with '-'. Anything else is an invalid_argument error.
Result<PermissionRef> parse_reference(std::string_view text);

// The text form again: bare for the application's own permissions.
std::string to_string(const PermissionRef& reference);

}  // namespace framework::acl
