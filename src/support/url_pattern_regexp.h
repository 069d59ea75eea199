#pragma once
// URL patterns are defined over ECMAScript regular expressions compiled with the "v" flag (and
// "i" for ignoreCase); the shell matches them with PCRE2. This rewrites such a pattern into PCRE2
// syntax with the same meaning: it rejects what ECMAScript rejects, and spells out every construct
// whose PCRE2 reading differs ("." and line terminators, "$" before a final newline, ASCII-only
// \d \w \b, Unicode \s, class set operations, \u escapes, named groups and names shared by
// groups in different alternatives).
//
// Capture group N of the ECMAScript pattern is the PCRE2 group named "gN"; the translation adds
// groups of its own, so PCRE2's numbers differ.
//
// Known differences left: an empty iteration beyond the minimum of a quantifier whose minimum is
// two or more is not rejected (ECMAScript rejects it, which only shows in the captures); captures
// inside a quantified group keep their value from an earlier iteration (ECMAScript clears them);
// lookbehinds must have a bounded length; repetition counts stop at 65535; properties of strings
// (\p{RGI_Emoji}) are rejected.

#include <expected>
#include <string>
#include <string_view>

#include "support/url_pattern_error.h"

namespace support::url_pattern {

// The translation, for compiling with PCRE2_UTF, PCRE2_MATCH_UNSET_BACKREF and PCRE2_CASELESS
// when `ignore_case` is set.
std::expected<std::string, UrlPatternError> translate_regexp(std::string_view source,
                                                             bool ignore_case);

}  // namespace support::url_pattern
