#include "support/url_pattern_canon.h"

#include "support/url.h"
#include "support/url_record.h"

namespace support::url_pattern {

namespace {

// Every component is canonicalised as part of this URL, which has a special scheme, a host and
// a path, so that each piece of text is parsed in the context it would have in a typical URL.
const Url& dummy_url() {
  static const Url url = *Url::parse("https://dummy.invalid/");
  return url;
}

std::unexpected<UrlPatternError> invalid(std::string_view what, std::string_view value,
                                         const UrlError& why) {
  return std::unexpected(UrlPatternError{"invalid " + std::string(what) + " '" +
                                         std::string(value) + "': " + why.message});
}

}  // namespace

Canonical canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  // A whole URL rather than the scheme state override, whose restrictions belong to the
  // protocol setter.
  auto parsed = basic_parse(std::string(value) + "://dummy.invalid/");
  if (!parsed) return invalid("protocol", value, parsed.error());
  return std::move(parsed->scheme);
}

Canonical canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.set_username(value);
  return url.username();
}

Canonical canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.set_password(value);
  return url.password();
}

Canonical canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url().record();
  if (auto status = basic_parse(value, url, UrlState::hostname); !status)
    return invalid("hostname", value, status.error());
  return url.host ? url.host->serialized : std::string();
}

Canonical canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (const char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':')
      return std::unexpected(UrlPatternError{"invalid IPv6 hostname '" + std::string(value) + "'"});
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

Canonical canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url().record();
  // The scheme lets the parser drop the scheme's default port.
  url.scheme = protocol ? std::string(*protocol) : std::string();
  if (auto status = basic_parse(value, url, UrlState::port); !status)
    return invalid("port", value, status.error());
  return url.port ? std::to_string(*url.port) : std::string();
}

Canonical canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // Pieces of a path are canonicalised on their own: a leading "/-" keeps the parser from adding
  // a slash, and from reading a leading "." or ".." of the piece as a whole segment.
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  UrlRecord url = dummy_url().record();
  url.path.clear();
  (void)basic_parse(modified, url, UrlState::path_start);
  if (leading_slash) return std::move(url.path);
  return url.path.size() >= 2 ? url.path.substr(2) : std::string();
}

Canonical canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url().record();
  url.path.clear();
  url.opaque_path = true;
  if (auto status = basic_parse(value, url, UrlState::opaque_path); !status)
    return invalid("pathname", value, status.error());
  return std::move(url.path);
}

Canonical canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url().record();
  url.query.emplace();
  (void)basic_parse(value, url, UrlState::query);
  return std::move(*url.query);
}

Canonical canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url().record();
  url.fragment.emplace();
  (void)basic_parse(value, url, UrlState::fragment);
  return std::move(*url.fragment);
}

}  // namespace support::url_pattern
