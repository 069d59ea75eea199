// Fuzz target of URL patterns. The first byte picks the form, the second the options (bit 0:
// ignore case); the rest is fields separated by NUL bytes, a field "\x01" standing for the empty
// string and an empty field for a missing one.
//   0: a constructor string; then a URL to match and its base
//   1: a constructor string and its base URL; then a URL to match and its base
//   2: the nine components of an init (protocol ... hash, base URL); then a URL to match and its
//   base
//   3: an ECMAScript regexp, translated for PCRE2 and, where that compiles, run over the next
//   field
// A pattern that is built matches the same way through test, exec and match, and its component
// strings build a pattern again, whose own component strings build the same strings. A
// translated regexp names capture group N of the ECMAScript pattern "gN", for every group it has
// and no other.

#include <array>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "support/regex.h"
#include "support/url_pattern.h"
#include "support/url_pattern_regexp.h"

namespace {

using fuzz::require;
using support::UrlPattern;
using support::UrlPatternInit;

std::optional<std::string> field(const std::vector<std::string_view>& parts, std::size_t i) {
  if (i >= parts.size() || parts[i].empty()) return std::nullopt;
  if (parts[i] == "\x01") return std::string();
  return std::string(parts[i]);
}

// The pattern's component strings as an init. Building from an init strips one ":" after the
// protocol, one "?" before the search and one "#" before the hash, so each gets one to lose.
UrlPatternInit components_of(const UrlPattern& pattern) {
  return {.protocol = pattern.protocol() + ":",
          .username = pattern.username(),
          .password = pattern.password(),
          .hostname = pattern.hostname(),
          .port = pattern.port(),
          .pathname = pattern.pathname(),
          .search = "?" + pattern.search(),
          .hash = "#" + pattern.hash(),
          .base_url = std::nullopt};
}

void check_pattern(const UrlPattern& pattern, support::UrlPatternOptions options,
                   const std::optional<std::string>& input,
                   const std::optional<std::string>& input_base) {
  // Building from the component strings normalises once more (a port written "80 " is only then
  // seen as the default port and dropped), so the first rebuild may differ; the second may not.
  // Neither need build at all, as in browsers: fixed texts canonicalised one by one can join into
  // one that is no host ("exas{}?8" becomes "exas0.0.0.8").
  const auto once = UrlPattern::create(components_of(pattern), options);
  const auto twice = once ? UrlPattern::create(components_of(*once), options) : once;
  if (once && twice) {
    require(components_of(*twice) == components_of(*once),
            "a rebuilt pattern rebuilds to the same components");
  }
  if (!input) return;
  const bool tested = input_base ? pattern.test(*input, *input_base) : pattern.test(*input);
  const auto executed = input_base ? pattern.exec(*input, *input_base) : pattern.exec(*input);
  require(tested == executed.has_value(), "test agrees with exec");
  const auto matched =
      pattern.match(support::UrlPatternInput(*input),
                    input_base ? std::optional<std::string_view>(*input_base) : std::nullopt);
  require(matched.has_value() && matched->has_value() == tested, "match agrees with test");
  if (input_base || !once || !twice) return;
  require(twice->test(*input) == once->test(*input), "patterns of the same components match alike");
}

// The capture groups of an ECMAScript pattern that the translation accepted: the "(" outside
// classes that are not escaped and open neither a non-capturing group, a modifier group nor a
// lookaround; "(?<name>" captures. In "v" mode a "[" inside a class opens a nested one.
std::size_t capture_groups(std::string_view source) {
  std::size_t groups = 0;
  std::size_t class_depth = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      ++class_depth;
    } else if (c == ']' && class_depth > 0) {
      --class_depth;
    } else if (c == '(' && class_depth == 0) {
      const std::string_view rest = source.substr(i + 1);
      const bool named =
          rest.starts_with("?<") && !rest.starts_with("?<=") && !rest.starts_with("?<!");
      if (!rest.starts_with('?') || named) ++groups;
    }
  }
  return groups;
}

void check_regexp(std::string_view source, bool ignore_case, std::string_view input) {
  const auto translated = support::url_pattern::translate_regexp(source, ignore_case);
  if (!translated) {
    require(!translated.error().message.empty(), "a refusal says why");
    return;
  }
  const auto regex = support::Regex::compile(
      *translated, {.caseless = ignore_case, .unset_backreference_matches_empty = true});
  if (!regex) return;  // constructs PCRE2 cannot express are refused when the pattern is built
  // The URL pattern's groups are read by these names, whatever groups the translation adds.
  const std::size_t groups = capture_groups(source);
  for (std::size_t n = 1; n <= groups + 1; ++n) {
    require(regex->group_number("g" + std::to_string(n)).has_value() == (n <= groups),
            "capture group N is the group gN of the translation, for every group and no other");
  }
  const auto found = regex->find(input);
  const auto captures = regex->captures(input);
  require(found.has_value() == captures.has_value(), "find agrees with captures");
  if (found) {
    require((*captures)[0].has_value() && (*captures)[0]->begin == found->begin &&
                (*captures)[0]->end == found->end,
            "find and captures see the same match");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int form = data[0] % 4;
  const support::UrlPatternOptions options{.ignore_case = (data[1] & 1) != 0};
  const auto parts = fuzz::fields(fuzz::text_of(data + 2, size - 2));
  if (form == 3) {
    check_regexp(parts[0], options.ignore_case, parts.size() > 1 ? parts[1] : "");
    return 0;
  }
  const auto build =
      [&]() -> std::pair<std::expected<UrlPattern, support::UrlPatternError>, std::size_t> {
    if (form == 0) return {UrlPattern::create(parts[0], options), 1};
    if (form == 1)
      return {UrlPattern::create(parts[0], parts.size() > 1 ? parts[1] : "", options), 2};
    const UrlPatternInit init{.protocol = field(parts, 0),
                              .username = field(parts, 1),
                              .password = field(parts, 2),
                              .hostname = field(parts, 3),
                              .port = field(parts, 4),
                              .pathname = field(parts, 5),
                              .search = field(parts, 6),
                              .hash = field(parts, 7),
                              .base_url = field(parts, 8)};
    return {UrlPattern::create(init, options), 9};
  };
  const auto [pattern, next] = build();
  if (!pattern) {
    require(!pattern.error().message.empty(), "a refusal says why");
    return 0;
  }
  check_pattern(*pattern, options, field(parts, next), field(parts, next + 1));
  return 0;
}
