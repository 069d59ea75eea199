#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/form_urlencoded.h"
#include "support/url_error.h"
#include "support/url_host.h"
#include "support/url_record.h"

namespace support {

// The states of the basic URL parser. Callers pass one as a state override to re-parse a single
// component of an existing record (the URL setters, URL pattern canonicalisation).
enum class UrlState : std::uint8_t {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// The basic URL parser on a fresh record, `input` being UTF-8 (ill-formed sequences count as
// U+FFFD).
std::expected<UrlRecord, UrlError> basic_parse(std::string_view input,
                                               const UrlRecord* base = nullptr);

// The basic URL parser given `url` and a state override: edits `url` in place. Success means the
// parser returned without failure, which for some inputs leaves `url` unchanged; on failure `url`
// may still have been partly edited, exactly as the URL setters observe it.
std::expected<void, UrlError> basic_parse(std::string_view input, UrlRecord& url,
                                          UrlState state_override);

// An origin: a tuple (scheme, host, port) or an opaque origin, which equals only its own copies.
struct Origin {
  std::string scheme;  // empty for an opaque origin
  std::string host;    // serialised host
  std::optional<std::uint16_t> port;
  std::uint64_t opaque_id = 0;  // non-zero exactly for opaque origins

  static Origin make_opaque();

  bool is_opaque() const { return opaque_id != 0; }
  // The ASCII serialisation: "null" for an opaque origin.
  std::string serialize() const;

  friend bool operator==(const Origin&, const Origin&) = default;
};

// A parsed URL with the accessors of the URL API.
class Url {
 public:
  Url() = default;
  explicit Url(UrlRecord record) : record_(std::move(record)) {}

  static std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);
  static bool can_parse(std::string_view input, const Url* base = nullptr);

  std::string href() const { return serialize(); }
  std::string serialize(bool exclude_fragment = false) const;

  std::string protocol() const;
  std::string username() const { return record_.username; }
  std::string password() const { return record_.password; }
  std::string host() const;
  std::string hostname() const;
  std::string port() const;
  std::string pathname() const { return record_.path; }
  std::string search() const;
  std::string hash() const;

  std::string_view scheme() const { return record_.scheme; }
  bool is_special() const { return record_.is_special(); }
  bool has_opaque_path() const { return record_.opaque_path; }
  std::optional<std::uint16_t> port_number() const { return record_.port; }
  std::optional<std::string> query() const { return record_.query; }
  std::optional<std::string> fragment() const { return record_.fragment; }
  Origin origin() const;

  const UrlRecord& record() const { return record_; }

  // The URL API setters. Like the API they ignore values that do not apply; set_href reports a
  // value that does not parse and keeps the URL as it was.
  std::expected<void, UrlError> set_href(std::string_view value);
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  friend bool operator==(const Url&, const Url&) = default;

 private:
  UrlRecord record_;
};

}  // namespace support
