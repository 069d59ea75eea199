/*
 * Builds the complete set of components for a pattern or a URL to match, from the components given
 * and an optional base URL. For InitType::url every component starts as an empty string, so an
 * absent one is empty rather than unset. A base URL, when given, is parsed and supplies each
 * component less specific than the most specific one given. Each given component is then kept as
 * written for patterns or canonicalised for URLs; the first failure is remembered, and once one is
 * recorded later components are not stored, so it alone is returned.
 */
#include "support/url_pattern_init.h"

#include "support/url.h"
#include "support/url_pattern_canon.h"
#include "support/url_pattern_parts.h"

namespace support::url_pattern {

namespace {

// Base URL text is escaped for patterns so that its characters match literally rather than reading
// as pattern syntax.
std::string base_url_string(std::string_view input, InitType type) {
  if (type != InitType::pattern) return std::string(input);
  return escape_pattern_string(input);
}

// A pattern pathname also counts as absolute when it starts with an escaped "\/" or with "{/", a
// group that begins with a slash.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

std::string_view strip_prefix(std::string_view value, char c) {
  if (!value.empty() && value.front() == c) value.remove_prefix(1);
  return value;
}

std::string_view strip_suffix(std::string_view value, char c) {
  if (!value.empty() && value.back() == c) value.remove_suffix(1);
  return value;
}

// Keeps the pattern text as written, or canonicalises it.
Canonical process(std::string_view value, InitType type,
                  Canonical (*canonicalize)(std::string_view)) {
  // Patterns are kept as written here; they are canonicalised later, when each component is
  // compiled.
  if (type == InitType::pattern) return std::string(value);
  return canonicalize(value);
}

}  // namespace

std::expected<UrlPatternInit, UrlPatternError> process_init(const UrlPatternInit& init,
                                                            InitType type) {
  UrlPatternInit result;
  if (type == InitType::url) {
    result.protocol = result.username = result.password = result.hostname = result.port =
        result.pathname = result.search = result.hash = std::string();
  }
  std::optional<Url> base;
  // Each component the base URL supplies must be less specific than every component given:
  // "https://a.example/x?q" as a base with a pathname keeps the protocol and host, not the query.
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed)
      return std::unexpected(
          UrlPatternError{"invalid base URL '" + *init.base_url + "': " + parsed.error().message});
    base = std::move(*parsed);
    const UrlRecord& record = base->record();
    // Each flag is true when that component or any less specific one is given. With only a
    // pathname given, protocol, hostname and port are false and come from the base, while search
    // and hash are true and do not.
    const bool protocol = init.protocol.has_value();
    const bool hostname = protocol || init.hostname;
    const bool port = hostname || init.port;
    const bool pathname = port || init.pathname;
    const bool search = pathname || init.search;
    const bool hash = search || init.hash;
    if (!protocol) result.protocol = base_url_string(record.scheme, type);
    // Credentials come from the base only for URLs: a pattern does not inherit them.
    if (type != InitType::pattern && !port && !init.username)
      result.username = base_url_string(record.username, type);
    if (type != InitType::pattern && !port && !init.username && !init.password)
      result.password = base_url_string(record.password, type);
    if (!hostname)
      result.hostname = base_url_string(record.host ? record.host->serialized : "", type);
    // The base port is written as a plain number, which needs no escaping even for patterns.
    if (!port) result.port = record.port ? std::to_string(*record.port) : std::string();
    if (!pathname) result.pathname = base_url_string(record.path, type);
    if (!search) result.search = base_url_string(record.query.value_or(""), type);
    if (!hash) result.hash = base_url_string(record.fragment.value_or(""), type);
  }
  // The first failure wins; later components are not looked at.
  std::optional<UrlPatternError> error;
  // Stores a processed value, or records its error; once an error is recorded every later call
  // does nothing.
  auto check = [&](std::optional<std::string>& out, Canonical value) {
    if (error) return;
    if (!value) {
      error = std::move(value.error());
      return;
    }
    out = std::move(*value);
  };
  if (init.protocol)
    check(result.protocol, process(strip_suffix(*init.protocol, ':'), type, canonicalize_protocol));
  if (init.username) check(result.username, process(*init.username, type, canonicalize_username));
  if (init.password) check(result.password, process(*init.password, type, canonicalize_password));
  if (init.hostname) check(result.hostname, process(*init.hostname, type, canonicalize_hostname));
  // The protocol may have come from the base URL; it picks the default port to drop and how the
  // pathname is canonicalised.
  const std::string protocol = result.protocol.value_or("");
  if (init.port) {
    check(result.port, type == InitType::pattern ? Canonical(*init.port)
                                                 : canonicalize_port(*init.port, protocol));
  }
  // Checked here as well so that no pathname resolution runs after a failure.
  if (init.pathname && !error) {
    std::string pathname = *init.pathname;
    // A relative pathname resolves against the base URL's directory, as relative URLs do.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = base_url_string(base->record().path, type);
      // With base path "/a/b" and pathname "c", everything up to the last slash is kept, giving
      // "/a/c"; a base path without a slash leaves the pathname unchanged.
      if (const auto slash = base_path.rfind('/'); slash != std::string::npos)
        pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (type == InitType::pattern) {
      result.pathname = std::move(pathname);
    } else if (protocol.empty() || is_special_scheme(protocol)) {
      // No protocol means the common case of a special one.
      check(result.pathname, canonicalize_pathname(pathname));
    } else {
      // Protocols that are not special use opaque pathname canonicalisation instead.
      check(result.pathname, canonicalize_opaque_pathname(pathname));
    }
  }
  // One leading "?" or "#" is dropped before processing, as one trailing ":" is from the protocol.
  if (init.search)
    check(result.search, process(strip_prefix(*init.search, '?'), type, canonicalize_search));
  if (init.hash)
    check(result.hash, process(strip_prefix(*init.hash, '#'), type, canonicalize_hash));
  if (error) return std::unexpected(std::move(*error));
  return result;
}

}  // namespace support::url_pattern
