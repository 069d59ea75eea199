#pragma once
// Lexing of URL pattern strings. Positions count code points, because the constructor string
// parser cuts component strings out of its input by token positions.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "support/url_pattern_error.h"

namespace support::url_pattern {

enum class TokenType : std::uint8_t {
  open,            // "{"
  close,           // "}"
  regexp,          // "(...)", the value without the parentheses
  name,            // ":name", the value without the colon
  character,       // a code point with no syntactic meaning
  escaped_char,    // "\c", the value without the backslash
  other_modifier,  // "?" or "+"
  asterisk,        // "*", a wildcard or a modifier
  end,
  invalid_char,  // produced only by the lenient policy
};

// Strict fails on malformed syntax; lenient turns it into invalid_char tokens, which is what the
// constructor string parser wants, since "https:" has a colon that is no named group.
enum class TokenizePolicy : std::uint8_t { strict, lenient };

struct Token {
  TokenType type = TokenType::invalid_char;
  std::size_t index = 0;  // in code points
  std::string value;      // UTF-8
};

std::expected<std::vector<Token>, UrlPatternError> tokenize(std::u32string_view input,
                                                            TokenizePolicy policy);

// Whether `c` may appear in a group name (the JavaScript identifier sets).
bool is_valid_name_code_point(char32_t c, bool first);

// UTF-8 to code points and back; ill-formed input decodes as U+FFFD.
std::u32string to_code_points(std::string_view text);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

}  // namespace support::url_pattern
