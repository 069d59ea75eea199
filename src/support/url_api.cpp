// The URL API over a URL record: getters, setters and the origin.
#include <atomic>

#include "support/percent_encoding.h"
#include "support/url.h"

namespace support {

// Ids come from one process-wide counter starting at 1, so each call yields an origin equal only
// to its own copies; fetch_add keeps the ids distinct across threads even with relaxed ordering.
Origin Origin::make_opaque() {
  static std::atomic<std::uint64_t> last_id{0};
  Origin origin;
  origin.opaque_id = last_id.fetch_add(1, std::memory_order_relaxed) + 1;
  return origin;
}

std::string Url::serialize(bool exclude_fragment) const {
  return serialize_url(record_, exclude_fragment);
}

std::string Url::protocol() const {
  return record_.scheme + ":";
}

// With host "example.com" and port 8080 this gives "example.com:8080"; with no host it gives an
// empty string even if a port is set.
std::string Url::host() const {
  if (!record_.host) return {};
  if (!record_.port) return record_.host->serialized;
  return record_.host->serialized + ":" + std::to_string(*record_.port);
}

std::string Url::hostname() const {
  return record_.host ? record_.host->serialized : std::string();
}

std::string Url::port() const {
  return record_.port ? std::to_string(*record_.port) : std::string();
}

std::string Url::search() const {
  if (!record_.query || record_.query->empty()) return {};
  return "?" + *record_.query;
}

std::string Url::hash() const {
  if (!record_.fragment || record_.fragment->empty()) return {};
  return "#" + *record_.fragment;
}

// Each opaque result gets a fresh id, so calling origin() twice on a file or non-special URL gives
// two origins that compare unequal.
Origin Url::origin() const {
  if (record_.scheme == "blob") {
    // A blob URL has the origin of the URL it wraps, when that one is http(s).
    const auto inner = basic_parse(record_.path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return Url(*inner).origin();
    return Origin::make_opaque();
  }
  if (record_.is_special() && record_.scheme != "file") {
    return Origin{record_.scheme, record_.host ? record_.host->serialized : std::string(),
                  record_.port, 0};
  }
  return Origin::make_opaque();
}

// Parses with no base, so a relative value fails; the record is replaced only after a successful
// parse.
std::expected<void, UrlError> Url::set_href(std::string_view value) {
  auto parsed = parse(value);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  *this = std::move(*parsed);
  return {};
}

void Url::set_protocol(std::string_view value) {
  // The added ':' lets the scheme state end the scheme, so "https" is parsed as "https:".
  std::string input(value);
  input += ':';
  (void)basic_parse(input, record_, UrlState::scheme_start);
}

void Url::set_username(std::string_view value) {
  // Username and password are percent-encoded directly with the userinfo set instead of going
  // through the parser.
  if (record_.cannot_have_username_password_port()) return;
  record_.username = utf8_percent_encode(value, PercentEncodeSet::userinfo);
}

void Url::set_password(std::string_view value) {
  if (record_.cannot_have_username_password_port()) return;
  record_.password = utf8_percent_encode(value, PercentEncodeSet::userinfo);
}

void Url::set_host(std::string_view value) {
  // Both host setters do nothing on an opaque-path URL, and parse errors are dropped.
  if (record_.opaque_path) return;
  (void)basic_parse(value, record_, UrlState::host);
}

void Url::set_hostname(std::string_view value) {
  if (record_.opaque_path) return;
  (void)basic_parse(value, record_, UrlState::hostname);
}

void Url::set_port(std::string_view value) {
  if (record_.cannot_have_username_password_port()) return;
  // An empty value removes the port instead of reaching the port state.
  if (value.empty()) {
    record_.port.reset();
    return;
  }
  (void)basic_parse(value, record_, UrlState::port);
}

void Url::set_pathname(std::string_view value) {
  if (record_.opaque_path) return;
  // The path is emptied first, so the parse from path_start builds it from nothing.
  record_.path.clear();
  (void)basic_parse(value, record_, UrlState::path_start);
}

void Url::set_search(std::string_view value) {
  if (value.empty()) {
    record_.query.reset();
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  record_.query.emplace();
  (void)basic_parse(value, record_, UrlState::query);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    record_.fragment.reset();
    return;
  }
  // As in set_search, "#" leaves a present but empty fragment, while "" removes the fragment.
  if (value.front() == '#') value.remove_prefix(1);
  record_.fragment.emplace();
  (void)basic_parse(value, record_, UrlState::fragment);
}

}  // namespace support
