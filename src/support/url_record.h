#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/url_host.h"

namespace support {

// A URL record: the parser's output and the state its state-override mode edits in place.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;
  // The path in its serialised form: every segment of a list path preceded by "/" ("" is the empty
  // list, "/" the list of one empty segment), or the opaque path as it is. One string rather than a
  // list of segments spares the parser an allocation per segment.
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
  bool cannot_have_username_password_port() const;

  friend bool operator==(const UrlRecord&, const UrlRecord&) = default;
};

bool is_special_scheme(std::string_view scheme);
// The special scheme's default port; nullopt for "file" and for schemes that are not special.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The URL serializer.
std::string serialize_url(const UrlRecord& url, bool exclude_fragment = false);

}  // namespace support
