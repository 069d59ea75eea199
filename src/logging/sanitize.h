#pragma once
// Bounding and scrubbing of a record's free-text message: URLs lose their credentials, query and
// fragment; authorization credentials, secret-named values and JSON Web Tokens become a marker.

#include <cstddef>
#include <string>
#include <string_view>

#include "support/regex.h"

namespace quelmor_desktop::logging {

inline constexpr std::size_t MAX_MESSAGE_BYTES = 16384;
inline constexpr std::string_view TRUNCATED_MARKER = "[truncated]";
inline constexpr std::string_view REDACTED = "[redacted]";
inline constexpr std::string_view REDACTED_URL = "[redacted URL]";

extern const support::LazyRegex URL_REGEX;
extern const support::LazyRegex AUTH_HEADER_REGEX;
extern const support::LazyRegex SECRET_REGEX;

// `limits` bound each pattern search; a search the engine gives up on redacts the rest of the
// text. The engine's defaults serve everywhere but in tests that force that failure.
std::string sanitize_message(std::string_view message, support::MatchLimits limits = {});
std::string truncate_message(std::string text);
// One URL match without user name, password, query and fragment, normalised; "[redacted URL]"
// when it does not parse. A match with its solidi escaped as JSON text may write them
// ("https:\/\/h\/p") is read as the JSON string it stands for and written back escaped the same
// way.
std::string scrub_url(std::string_view url_text);
// Every match replaced by "[redacted]"; without a match the text comes back as it was, uncopied.
std::string replace_with_redacted(const support::LazyRegex& pattern, std::string text,
                                  support::MatchLimits limits = {});

}  // namespace quelmor_desktop::logging
