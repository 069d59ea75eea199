#pragma once
// Completing a UrlPatternInit from its base URL, and canonicalising it when it describes a URL
// to match rather than a pattern.

#include <cstdint>
#include <expected>

#include "support/url_pattern.h"

namespace support::url_pattern {

enum class InitType : std::uint8_t {
  pattern,  // components are pattern strings: kept as written, base URL parts escaped
  url,      // components are URL parts: canonicalised, missing ones empty
};

std::expected<UrlPatternInit, UrlPatternError> process_init(const UrlPatternInit& init,
                                                            InitType type);

}  // namespace support::url_pattern
