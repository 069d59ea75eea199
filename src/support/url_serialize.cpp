/*
 * Builds the text form of a URL record and of an origin by appending its parts in a fixed order.
 */
#include <string>

#include "support/url.h"

namespace support {

std::string serialize_url(const UrlRecord& url, bool exclude_fragment) {
  const bool fragment = !exclude_fragment && url.fragment;
  // The sizes are an upper estimate reserved up front: 1 for ":", 2 for a possible "/.", and in
  // the host part 2 for "//", 2 for ":" and "@", and 6 for ":" plus a port of up to five digits.
  std::size_t size = url.scheme.size() + 1 + url.path.size() + 2;
  if (url.host)
    size += 2 + url.username.size() + url.password.size() + 2 + url.host->serialized.size() + 6;
  if (url.query) size += 1 + url.query->size();
  if (fragment) size += 1 + url.fragment->size();

  std::string out;
  out.reserve(size);
  out += url.scheme;
  out += ':';
  if (url.host) {
    out += "//";
    // A password without a username still writes the username part, giving "//:secret@host".
    if (url.includes_credentials()) {
      out += url.username;
      if (!url.password.empty()) {
        out += ':';
        out += url.password;
      }
      out += '@';
    }
    out += url.host->serialized;
    if (url.port) {
      out += ':';
      out += std::to_string(*url.port);
    }
  }
  // Without the "/." a path starting with an empty segment would read back as a host.
  if (!url.host && !url.opaque_path && url.path.starts_with("//")) out += "/.";
  out += url.path;
  if (url.query) {
    out += '?';
    out += *url.query;
  }
  if (fragment) {
    out += '#';
    out += *url.fragment;
  }
  return out;
}

std::string Origin::serialize() const {
  // An opaque origin serializes as "null" whatever its fields hold.
  if (is_opaque()) return "null";
  std::string out = scheme;
  out += "://";
  out += host;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

}  // namespace support
