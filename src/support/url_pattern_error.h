#pragma once

#include <string>

namespace support {

// Why a URL pattern could not be built or matched; where browsers throw a TypeError, this is the
// error value instead.
struct UrlPatternError {
  std::string message;

  friend bool operator==(const UrlPatternError&, const UrlPatternError&) = default;
};

}  // namespace support
