#pragma once
// Pattern strings as part lists: parsing them, and turning a part list back into a normalised
// pattern string or into the regular expression that matches it.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/url_pattern_error.h"

namespace support::url_pattern {

enum class PartType : std::uint8_t { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier : std::uint8_t { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;  // the fixed text, or the regexp of a regexp part
  Modifier modifier = Modifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// How a component's groups behave: `delimiter` ends a segment wildcard (":name"), `prefix` is the
// separator that becomes optional together with an optional group ("/" in "/:id?").
struct PatternOptions {
  std::string delimiter;
  std::string prefix;
  bool ignore_case = false;
};

inline PatternOptions default_options() {
  return {};
}
inline PatternOptions hostname_options() {
  return {.delimiter = ".", .prefix = ""};
}
inline PatternOptions pathname_options() {
  return {.delimiter = "/", .prefix = "/"};
}

// Validates and canonicalises a piece of fixed text of one component.
using EncodingCallback =
    std::function<std::expected<std::string, UrlPatternError>(std::string_view)>;

std::expected<std::vector<Part>, UrlPatternError> parse_pattern_string(
    std::string_view input, const PatternOptions& options, const EncodingCallback& encode);

struct GeneratedRegexp {
  std::string source;              // ECMAScript syntax
  std::vector<std::string> names;  // one per capture group, in order
};

GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const PatternOptions& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);

}  // namespace support::url_pattern
