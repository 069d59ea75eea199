/*
 * Parses and prints permission references. parse_reference first checks every ':'-separated piece
 * with is_kebab_piece, then splits at the last colon so that a manifest name may itself contain
 * colons. to_string reverses the split and writes the application's own permissions bare.
 */
#include "framework/acl/reference.h"

#include <fmt/format.h>

#include "framework/acl/manifest.h"

namespace framework::acl {
namespace {

bool is_kebab_piece(std::string_view piece) {
  // Rejecting empty pieces makes the empty string, "a::b" and a leading or trailing ':' all fail.
  if (piece.empty() || piece.front() < 'a' || piece.front() > 'z' || piece.back() == '-') {
    return false;
  }
  for (const char c : piece) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

}  // namespace

Result<PermissionRef> parse_reference(std::string_view text) {
  std::string_view rest = text;
  while (true) {
    const std::size_t colon = rest.find(':');
    // With no colon left, substr(0, npos) takes the whole remainder as the last piece.
    if (!is_kebab_piece(rest.substr(0, colon))) {
      return fail(ErrorKind::invalid_argument,
                  fmt::format("`{}` is not a valid permission identifier", text));
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  // "core:window:allow-set-theme" splits at its last colon into manifest "core:window" and
  // permission "allow-set-theme"; text without a colon belongs to APP_MANIFEST.
  const std::size_t last = text.rfind(':');
  if (last == std::string_view::npos)
    return PermissionRef{std::string(APP_MANIFEST), std::string(text)};
  return PermissionRef{std::string(text.substr(0, last)), std::string(text.substr(last + 1))};
}

std::string to_string(const PermissionRef& reference) {
  // This matches parse_reference, which gives bare text the APP_MANIFEST manifest, so parsing and
  // printing round-trip.
  if (reference.manifest == APP_MANIFEST) return reference.permission;
  return reference.manifest + ":" + reference.permission;
}

}  // namespace framework::acl
