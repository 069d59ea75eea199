#pragma once
// Splitting a shorthand pattern string ("https://*.example/:id?q=*") into component patterns.

#include <expected>
#include <string_view>

#include "support/url_pattern.h"

namespace support::url_pattern {

std::expected<UrlPatternInit, UrlPatternError> parse_constructor_string(std::string_view input);

}  // namespace support::url_pattern
