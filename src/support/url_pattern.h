#pragma once
// URL patterns (the URL Pattern API of browsers): a pattern per URL component, built from a
// shorthand string such as "https://app.quelmor.example/*" or from one string per component, and
// matched against URLs.
//
//   auto pattern = support::UrlPattern::create("https://app.quelmor.example/:page/*");
//   if (pattern && pattern->test(url)) ...
//
// Errors come back as values where browsers throw a TypeError. Regexp groups ("(\\d+)") follow
// ECMAScript syntax; see url_pattern_regexp.h for what the PCRE2 translation cannot express.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/url_pattern_error.h"

namespace support {

class Url;

// One string per component; a missing one is a wildcard in a pattern (unless `base_url` supplies
// it) and the empty string in a URL to match.
struct UrlPatternInit {
  std::optional<std::string> protocol = std::nullopt;
  std::optional<std::string> username = std::nullopt;
  std::optional<std::string> password = std::nullopt;
  std::optional<std::string> hostname = std::nullopt;
  std::optional<std::string> port = std::nullopt;
  std::optional<std::string> pathname = std::nullopt;
  std::optional<std::string> search = std::nullopt;
  std::optional<std::string> hash = std::nullopt;
  std::optional<std::string> base_url = std::nullopt;

  friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// A URL string or the components of one.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct UrlPatternGroup {
  std::string name;                  // ":name", or "0", "1", ... for unnamed groups
  std::optional<std::string> value;  // nullopt when the group took no part in the match

  friend bool operator==(const UrlPatternGroup&, const UrlPatternGroup&) = default;
};

struct UrlPatternComponentResult {
  std::string input;                    // the canonical component that was matched
  std::vector<UrlPatternGroup> groups;  // in the order of the pattern
};

struct UrlPatternResult {
  std::vector<UrlPatternInput> inputs;  // what was matched, as given
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;
};

// Immutable once created; copies share the compiled components and may be used from any thread.
class UrlPattern {
 public:
  // A shorthand string, which must name a protocol unless `base_url` is given.
  static std::expected<UrlPattern, UrlPatternError> create(std::string_view input,
                                                           UrlPatternOptions options = {});
  static std::expected<UrlPattern, UrlPatternError> create(std::string_view input,
                                                           std::string_view base_url,
                                                           UrlPatternOptions options = {});
  static std::expected<UrlPattern, UrlPatternError> create(const UrlPatternInit& input,
                                                           UrlPatternOptions options = {});
  // Every form in one; components with a separate base URL are an error, as in the URL Pattern
  // API: their base URL goes in `base_url`.
  static std::expected<UrlPattern, UrlPatternError> create_from_input(
      const UrlPatternInput& input, std::optional<std::string_view> base_url,
      UrlPatternOptions options = {});

  // A URL that does not parse matches nothing.
  bool test(std::string_view url) const;
  bool test(std::string_view url, std::string_view base_url) const;
  bool test(const UrlPatternInit& input) const;
  bool test(const Url& url) const;

  std::optional<UrlPatternResult> exec(std::string_view url) const;
  std::optional<UrlPatternResult> exec(std::string_view url, std::string_view base_url) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;
  std::optional<UrlPatternResult> exec(const Url& url) const;

  // Every form of test and exec in one; an error only for components given with a separate base
  // URL, which must then be their `base_url`.
  std::expected<std::optional<UrlPatternResult>, UrlPatternError> match(
      const UrlPatternInput& input, std::optional<std::string_view> base_url) const;

  // The normalised pattern strings.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;

  // Whether any component uses a regexp group, which costs more to match than the other kinds.
  bool has_regexp_groups() const;

  struct Compiled;

 private:
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace support
