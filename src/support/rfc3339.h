#pragma once
// RFC 3339 date-time text in UTC: "YYYY-MM-DDTHH:MM:SS[.fraction]Z", where the fraction is
// written only when the nanoseconds are not 0, with its trailing zeros removed.

#include <cstdint>
#include <expected>
#include <string>

namespace support {

struct TimeFormatError {
  std::string message;
};

// `seconds` since the Unix epoch (negative before it) plus `nanoseconds` in [0, 1e9). A year
// outside 0..9999 cannot be written and is an error.
std::expected<std::string, TimeFormatError> format_rfc3339_utc(std::int64_t seconds,
                                                               std::uint32_t nanoseconds);

// The system's real-time clock, formatted as above.
std::expected<std::string, TimeFormatError> now_rfc3339_utc();

}  // namespace support
