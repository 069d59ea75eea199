#pragma once
// The encoding callbacks of URL pattern components: each runs a piece of fixed pattern text
// through the URL parser the way that component would be parsed, so that patterns compare with
// URLs in their canonical form.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/url_pattern_error.h"

namespace support::url_pattern {

using Canonical = std::expected<std::string, UrlPatternError>;

Canonical canonicalize_protocol(std::string_view value);
Canonical canonicalize_username(std::string_view value);
Canonical canonicalize_password(std::string_view value);
Canonical canonicalize_hostname(std::string_view value);
Canonical canonicalize_ipv6_hostname(std::string_view value);
Canonical canonicalize_port(std::string_view value,
                            std::optional<std::string_view> protocol = std::nullopt);
Canonical canonicalize_pathname(std::string_view value);
Canonical canonicalize_opaque_pathname(std::string_view value);
Canonical canonicalize_search(std::string_view value);
Canonical canonicalize_hash(std::string_view value);

}  // namespace support::url_pattern
