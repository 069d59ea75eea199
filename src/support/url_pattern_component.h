#pragma once
// One compiled component of a URL pattern: its normalised pattern string and the PCRE2 program
// that matches it.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/regex.h"
#include "support/url_pattern.h"
#include "support/url_pattern_parts.h"

namespace support::url_pattern {

struct Component {
  std::string pattern_string;
  Regex regexp;
  std::vector<std::string> group_names;    // the name of each group, in order
  std::vector<std::size_t> group_indices;  // where captures() holds each of those groups
  bool has_regexp_groups = false;
};

std::expected<Component, UrlPatternError> compile_component(std::string_view input,
                                                            const EncodingCallback& encode,
                                                            const PatternOptions& options);

bool matches(const Component& component, std::string_view input);

// The groups of a match, or nullopt when `input` does not match.
std::optional<UrlPatternComponentResult> exec_component(const Component& component,
                                                        std::string_view input);

// Whether the protocol pattern matches any special scheme, which decides how the path is parsed.
bool protocol_component_matches_special_scheme(const Component& protocol);

}  // namespace support::url_pattern
