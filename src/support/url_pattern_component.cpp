/*
 * Builds one URL pattern component from its pattern text and runs it against a single canonical
 * component string. Compilation parses the text into parts, passing fixed text through the
 * encoding callback. It then generates an ECMAScript regexp with its group names, translates and
 * compiles that regexp, and maps each group name to its compiled capture number. Matching and
 * execution both use the stored regexp, and execution pairs each name with the text its group
 * captured.
 */
#include "support/url_pattern_component.h"

#include <array>

#include "support/url_pattern_regexp.h"

namespace support::url_pattern {

std::expected<Component, UrlPatternError> compile_component(std::string_view input,
                                                            const EncodingCallback& encode,
                                                            const PatternOptions& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::unexpected(std::move(parts.error()));
  GeneratedRegexp generated = generate_regexp(*parts, options);
  auto translated = translate_regexp(generated.source, options.ignore_case);
  if (!translated) return std::unexpected(std::move(translated.error()));
  // A backreference to a group that took no part in the match then matches the empty string, as in
  // ECMAScript.
  auto regexp = Regex::compile(
      *translated, {.caseless = options.ignore_case, .unset_backreference_matches_empty = true});
  if (!regexp)
    return std::unexpected(UrlPatternError{"unsupported regular expression '" + generated.source +
                                           "': " + regexp.error().message});
  bool has_regexp_groups = false;
  // Only regexp parts count; named or wildcard parts alone leave the flag false.
  for (const Part& part : *parts) has_regexp_groups |= part.type == PartType::regexp;
  // Group i of the name list is capture group i + 1 of the ECMAScript pattern, however many groups
  // the translation added.
  std::vector<std::size_t> group_indices;
  // Groups are found by name, g1 for the first name, g2 for the second, and so on; with names
  // ":id" and "0" the lookups are g1 and g2. A failed lookup stores 0.
  for (std::size_t i = 1; i <= generated.names.size(); ++i)
    group_indices.push_back(regexp->group_number("g" + std::to_string(i)).value_or(0));
  return Component{.pattern_string = generate_pattern_string(*parts, options),
                   .regexp = std::move(*regexp),
                   .group_names = std::move(generated.names),
                   .group_indices = std::move(group_indices),
                   .has_regexp_groups = has_regexp_groups};
}

bool matches(const Component& component, std::string_view input) {
  return component.regexp.find(input).has_value();
}

std::optional<UrlPatternComponentResult> exec_component(const Component& component,
                                                        std::string_view input) {
  // Nullopt when the regexp does not match, which exec turns into no result for the whole URL.
  auto groups = component.regexp.captures(input);
  if (!groups) return std::nullopt;
  UrlPatternComponentResult result{.input = std::string(input), .groups = {}};
  result.groups.reserve(component.group_names.size());
  for (std::size_t i = 0; i < component.group_names.size(); ++i) {
    const std::size_t index = component.group_indices[i];
    std::optional<std::string> value;
    // Index 0 from a failed lookup, an index beyond the returned captures, or a group that did not
    // take part all leave the value nullopt.
    if (index != 0 && index < groups->size() && (*groups)[index]) {
      const RegexMatch span = *(*groups)[index];
      value = std::string(input.substr(span.begin, span.end - span.begin));
    }
    result.groups.push_back({component.group_names[i], std::move(value)});
  }
  return result;
}

// A wildcard protocol pattern matches all six names, so it counts as special.
bool protocol_component_matches_special_scheme(const Component& protocol) {
  static constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp",   "file", "http",
                                                                      "https", "ws",   "wss"};
  for (const std::string_view scheme : kSpecialSchemes) {
    if (matches(protocol, scheme)) return true;
  }
  return false;
}

}  // namespace support::url_pattern
