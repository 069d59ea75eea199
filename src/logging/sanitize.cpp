#include "logging/sanitize.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "logging/secret_starts.h"
#include "support/url.h"
#include "support/utf8.h"

namespace quelmor_desktop::logging {
namespace {

// Unicode White_Space, spelled out: PCRE2's \s would also take U+180E, which lost the property.
#define WHITE_SPACE                                                                        \
  "\\t\\n\\x{0B}\\f\\r\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}" \
  "\\x{202F}\\x{205F}\\x{3000}"
// Word characters for boundaries: letters, marks, decimal digits, connector punctuation and the
// join controls (PCRE2 10.42's \w knows only letters, numbers and "_").
#define WORD_CHARACTER "\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}"
// A word boundary before `first`, a word character: `first` not preceded by a word character.
// The look-behind comes after the letter, so the engine can skip ahead to candidate letters
// instead of testing the boundary at every position.
#define AFTER_BOUNDARY(first) first "(?<![" WORD_CHARACTER "]" first ")"
#define CREDENTIAL_TAIL "[" WHITE_SPACE "]+[a-z0-9_+./=-]+"
#define CREDENTIAL "(?:bearer|basic)" CREDENTIAL_TAIL
#define SECRET_VALUE "(?:\"[^\"]*\"|'[^']*'|[^" WHITE_SPACE ",;}]+)"
#define SCHEME_CHARACTER "[A-Za-z0-9+.-]"
// What ends a URL in text: white space and the marks that delimit one in markup and JSON.
#define URL_END "<>\"" WHITE_SPACE
// What may follow the apostrophe that closes a quoted URL, as in "fetch('https://h/?q=1');".
#define CLOSING_PUNCTUATION ")\\]},;.:!?"
// User names, passwords, paths and fragments hold apostrophes unescaped, so an apostrophe belongs
// to the URL; only one that nothing but closing punctuation follows up to the URL's end closes a
// quotation around it and stays outside. What it leaves outside is that punctuation alone, so no
// part of a password, query or fragment. The look-ahead reads only the punctuation that follows
// its apostrophe, up to the next other character, so no character is read by more than one.
#define URL_CHARACTERS "(?:[^'" URL_END "]++|'(?![" CLOSING_PUNCTUATION "]*+(?![^" URL_END "])))+"
// "://", or ":\/\/" as JSON text may escape it.
#define URL_TAIL "(?:://|:\\\\/\\\\/)" URL_CHARACTERS
#define HTTP_URL "[hH][tT][tT][pP][sS]?" URL_TAIL
#define OTHER_URL                                                   \
  "(?<!" SCHEME_CHARACTER ")[0-9+.-]*+\\K[A-Za-z]" SCHEME_CHARACTER \
  "*+(?<![hH][tT][tT][pP])(?<![hH][tT][tT][pP][sS])" URL_TAIL
// An HTTP authentication scheme name (a token of RFC 9110).
#define SCHEME_WORD "[a-z0-9!#$%&*+.^_`|~-]+"

// Every match, left to right, replaced by `replacement(match)`. `search_from(offset)` tells where
// the next search may start in the text (npos: no further match), so a pass can skip text that
// cannot match.
template <typename Replace, typename SearchFrom>
std::string replace_matches(const support::LazyRegex& pattern, std::string text,
                            support::MatchLimits limits, Replace&& replacement,
                            SearchFrom&& search_from) {
  const support::Regex& regex = pattern.get();
  std::string out;
  bool replaced = false;
  std::size_t copied = 0;
  while (true) {
    const std::size_t start = search_from(std::string_view(text), copied);
    if (start == std::string::npos) break;
    const auto match = regex.search(text, start, limits);
    if (match && !*match) break;
    if (!replaced) out.reserve(text.size());
    replaced = true;
    if (!match) {
      // The engine gave up, so a secret may stand anywhere after the last match: nothing from
      // there on is kept.
      out += REDACTED;
      return out;
    }
    const support::RegexMatch found = **match;
    out.append(text, copied, found.begin - copied);
    out += replacement(std::string_view(text).substr(found.begin, found.end - found.begin));
    copied = found.end;
  }
  if (!replaced) return text;
  out.append(text, copied);
  return out;
}

constexpr auto anywhere = [](std::string_view, std::size_t offset) { return offset; };
constexpr auto redacted = [](std::string_view) { return REDACTED; };

bool is_scheme_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// Where a URL match at or after `offset` can begin: every match has "://" or ":\/\/" right after a
// run of scheme characters, so none begins before the run that ends at the next such separator.
// Most messages hold neither and are not searched at all.
std::size_t next_url_start(std::string_view text, std::size_t offset) {
  for (std::size_t colon = text.find(':', offset); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    const std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//") && !rest.starts_with("\\/\\/")) continue;
    std::size_t start = colon;
    while (start > offset && is_scheme_character(text[start - 1])) --start;
    return start;
  }
  return std::string_view::npos;
}

// The URL without user name, password, query and fragment, serialised; none when it does not parse.
std::optional<std::string> scrubbed_href(std::string_view url_text) {
  auto url = support::Url::parse(url_text);
  if (!url) return std::nullopt;
  url->set_username("");
  url->set_password("");
  url->set_search("");
  url->set_hash("");
  // The user name and password setters do nothing to a URL that cannot have them (one without a
  // host, or a file URL). Parsing gives such a URL none; should one ever keep them, the whole URL
  // goes rather than a credential.
  if (url->record().includes_credentials()) return std::nullopt;
  return url->href();
}

// A URL in JSON text, "https:\/\/host\/path", read as the string the JSON text stands for: every
// escape counts, as the reader of that JSON takes it ("j\u00f6rg:pw@" is a user name and password).
// None when the text is no JSON string content.
std::optional<std::string> json_string_content(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  const nlohmann::json value = nlohmann::json::parse(quoted, nullptr, false);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// `text` escaped as JSON string content in the form it was found in, every solidus as "\/".
std::string json_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char c : text) {
    if (c == '/' || c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// Any scheme of RFC 3986 followed by "://" (or ":\/\/"), in any letter case. The classes are
// ASCII-only and the pattern is not caseless: a caseless one would fold U+017F (long s) to "s" as
// well.
//
// An http(s) URL glued to preceding letters starts at "http", wherever it stands. Any other scheme
// is the whole run of scheme characters before "://", from its first letter on: the run starts
// where no scheme character precedes, so each run is read once, however long. \K leaves the
// run's leading digits and punctuation, which cannot begin a scheme, out of the match. A run
// ending in "http" or "https" is left to the first alternative.
const support::LazyRegex URL_REGEX(HTTP_URL "|" OTHER_URL);
const support::LazyRegex AUTH_HEADER_REGEX(AFTER_BOUNDARY("b") "(?:earer|asic)" CREDENTIAL_TAIL,
                                           {.caseless = true});
const support::LazyRegex SECRET_REGEX(
    CREDENTIAL
    // An authorization header of any scheme loses its credential, not only its scheme word.
    "|authorization[\"']?[" WHITE_SPACE "]*:[" WHITE_SPACE "]*" SCHEME_WORD "[" WHITE_SPACE
    "]+" SECRET_VALUE
    "|(?:[a-z_-]*(?:token|password|secret|credential)|api[_-]?key|authorization|cookie)"
    "[\"']?[" WHITE_SPACE "]*[:=][" WHITE_SPACE "]*" SECRET_VALUE
    "|" AFTER_BOUNDARY("e") "yJ[a-z0-9_-]+\\.[a-z0-9_-]+\\.[a-z0-9_-]+",
    {.caseless = true});

std::string truncate_message(std::string text) {
  if (text.size() <= MAX_MESSAGE_BYTES) return text;
  std::size_t cut = MAX_MESSAGE_BYTES - TRUNCATED_MARKER.size();
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text += TRUNCATED_MARKER;
  return text;
}

std::string scrub_url(std::string_view url_text) {
  // A match begins with its scheme, so its first colon is the scheme's.
  const std::size_t colon = url_text.find(':');
  const bool json_escaped_form =
      colon != std::string_view::npos && url_text.substr(colon + 1).starts_with("\\/\\/");
  if (!json_escaped_form) return scrubbed_href(url_text).value_or(std::string(REDACTED_URL));
  // A URL quoted inside a JSON string, "<a href=\"https:\/\/h\/p\">", ends in the backslash of
  // the escaped quotation mark that closes it: that backslash is no part of the URL.
  const std::size_t trailing_backslashes = url_text.size() - 1 - url_text.find_last_not_of('\\');
  const bool ends_in_lone_backslash = trailing_backslashes % 2 == 1;
  if (ends_in_lone_backslash) url_text.remove_suffix(1);
  // The href is ASCII with no control character, so the escaped form needs only three escapes.
  const auto href = json_string_content(url_text).and_then(scrubbed_href);
  if (!href) return std::string(REDACTED_URL);
  return json_escaped(*href) + (ends_in_lone_backslash ? "\\" : "");
}

std::string replace_with_redacted(const support::LazyRegex& pattern, std::string text,
                                  support::MatchLimits limits) {
  return replace_matches(pattern, std::move(text), limits, redacted, anywhere);
}

std::string sanitize_message(std::string_view message, support::MatchLimits limits) {
  // Only what can survive the cut is read, so the work is bounded whatever the message's size.
  // Repairing a prefix gives the same text as repairing the whole, except for an incomplete
  // character at its end (at most 3 bytes), and repair never shortens text: 4 bytes past the
  // limit keep the cut and what precedes it exact.
  const std::string_view head = message.substr(0, MAX_MESSAGE_BYTES + 4);
  // The patterns need well-formed UTF-8; so does the JSON line. Ill-formed bytes become U+FFFD.
  std::string text =
      support::is_valid_utf8(head) ? std::string(head) : support::to_valid_utf8(head);
  text = truncate_message(std::move(text));
  text = replace_matches(URL_REGEX, std::move(text), limits, scrub_url, next_url_start);
  text = replace_with_redacted(AUTH_HEADER_REGEX, std::move(text), limits);
  // The same as replace_with_redacted(SECRET_REGEX, ...), searching only where a match can begin.
  const bool scan_applies = secret_scan_applies(text);
  text = replace_matches(SECRET_REGEX, std::move(text), limits, redacted,
                         [scan_applies](std::string_view text, std::size_t offset) {
                           return next_secret_start(text, offset, scan_applies);
                         });
  return truncate_message(std::move(text));
}

}  // namespace quelmor_desktop::logging
