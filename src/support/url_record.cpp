/*
 * Answers scheme questions about a URL record: whether its scheme is one of the six special ones,
 * its default port, and whether it may carry credentials or a port.
 */
#include "support/url_record.h"

namespace support {

bool is_special_scheme(std::string_view scheme) {
  // Switching on length first means at most two string comparisons.
  switch (scheme.size()) {
    case 2:
      return scheme == "ws";
    case 3:
      return scheme == "wss" || scheme == "ftp";
    case 4:
      return scheme == "http" || scheme == "file";
    case 5:
      return scheme == "https";
    default:
      return false;
  }
}

// "file" is special but has no default port, so it gets nullopt here.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool UrlRecord::is_special() const {
  return is_special_scheme(scheme);
}

bool UrlRecord::cannot_have_username_password_port() const {
  // No host, an empty host, or the file scheme each forbid credentials and a port.
  return !host || host->serialized.empty() || scheme == "file";
}

}  // namespace support
