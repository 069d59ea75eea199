#pragma once

#include <string>

namespace support {

// Why a URL (or a part of one) did not parse, phrased for people reading logs.
struct UrlError {
  std::string message;

  friend bool operator==(const UrlError&, const UrlError&) = default;
};

}  // namespace support
