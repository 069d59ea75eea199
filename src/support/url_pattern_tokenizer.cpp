/*
 * Splits a URL pattern string, held as code points, into tokens, and converts between UTF-8 and
 * code points. tokenize drives a Tokenizer, whose step reads the code point at index and appends
 * one token, or, for ":" and "(", hands off to name or regexp, which scan ahead. Each token
 * records where its text starts; its value leaves out the syntax around it. Under the strict
 * policy the first malformed construct ends tokenizing with an error; under the lenient one it
 * becomes an invalid_char token and scanning goes on after it.
 */
#include "support/url_pattern_tokenizer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace support::url_pattern {

namespace {

// index is where the current token starts; next_index is just past the code point last read into
// code_point.
struct Tokenizer {
  std::u32string_view input;
  TokenizePolicy policy;
  std::vector<Token> tokens;
  std::size_t index = 0;
  std::size_t next_index = 0;
  char32_t code_point = 0;

  // Has no bounds check, so every caller first makes sure next_index is inside input.
  void get_next_code_point() { code_point = input[next_index++]; }

  void seek_and_get_next_code_point(std::size_t at) {
    next_index = at;
    get_next_code_point();
  }

  // The token records the old index, so ":id" is recorded at the colon with value "id"; index then
  // moves to next_position, where the next step starts.
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens.push_back({type, index, to_utf8(input.substr(value_position, value_length))});
    index = next_position;
  }

  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }

  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index, index);
  }

  // Lenient callers pass value_position = index and next_position = the position just past it, so
  // the invalid_char token holds only the "(", ":" or "\\" that opened the bad construct, and
  // tokenizing goes on from the code point after it.
  std::expected<void, UrlPatternError> error(std::size_t next_position, std::size_t value_position,
                                             const char* why) {
    if (policy == TokenizePolicy::strict) return std::unexpected(UrlPatternError{why});
    add_token_with_default_length(TokenType::invalid_char, next_position, value_position);
    return {};
  }

  // The step for "(", which takes the whole parenthesised regexp as one token.
  std::expected<void, UrlPatternError> regexp() {
    // depth counts the "(" still open, the opening one included; start is the first code point
    // inside.
    std::size_t depth = 1;
    std::size_t position = next_index;
    const std::size_t start = position;
    const char* failure = nullptr;
    while (position < input.size()) {
      seek_and_get_next_code_point(position);
      if (code_point > 0x7F) {
        failure = "a regexp group may only contain ASCII";
        break;
      }
      if (position == start && code_point == '?') {
        failure = "a regexp group cannot start with '?'";
        break;
      }
      // An escape consumes two code points, so "\\)" never closes the group.
      if (code_point == '\\') {
        // The backslash is the last code point, so there is nothing left to escape.
        if (position == input.size() - 1) {
          failure = "a regexp group ends in a backslash";
          break;
        }
        get_next_code_point();
        if (code_point > 0x7F) {
          failure = "a regexp group may only contain ASCII";
          break;
        }
        position = next_index;
        continue;
      }
      if (code_point == ')') {
        if (--depth == 0) {
          position = next_index;
          break;
        }
      } else if (code_point == '(') {
        ++depth;
        if (position == input.size() - 1) {
          failure = "a regexp group ends in '('";
          break;
        }
        // Looks one code point ahead to check for "?", then rewinds, so that the "?" is read again
        // by the next iteration; it is not at start there, so the "?" check at the top lets it
        // through.
        const std::size_t temporary = next_index;
        get_next_code_point();
        // Capturing groups inside would shift the numbering the group names rely on.
        if (code_point != '?') {
          failure = "a group inside a regexp group must start with '(?'";
          break;
        }
        next_index = temporary;
      }
      position = next_index;
    }
    // A failing regexp group is never partly tokenized: the error covers only the "(" itself.
    if (failure) return error(start, index, failure);
    if (depth != 0) return error(start, index, "unbalanced parentheses in a regexp group");
    // position is just past the closing ")", so the 1 leaves it out: for "(\d+)" at 0, start is 1,
    // position is 5, and the value "\d+" has length 3. "()" gives length 0 and is rejected.
    const std::size_t length = position - start - 1;
    if (length == 0) return error(start, index, "empty regexp group");
    add_token(TokenType::regexp, position, start, length);
    return {};
  }

  std::expected<void, UrlPatternError> name() {
    std::size_t position = next_index;
    const std::size_t start = position;
    while (position < input.size()) {
      seek_and_get_next_code_point(position);
      if (!is_valid_name_code_point(code_point, position == start)) break;
      position = next_index;
    }
    // Holds when the first code point after ":" cannot start a name or there is none, as in
    // "https:".
    if (position <= start) return error(start, index, "':' is not followed by a group name");
    add_token_with_default_length(TokenType::name, position, start);
    return {};
  }

  std::expected<void, UrlPatternError> step() {
    seek_and_get_next_code_point(index);
    switch (code_point) {
      case '*':
        add_token_with_default_position_and_length(TokenType::asterisk);
        return {};
      case '+':
      case '?':
        add_token_with_default_position_and_length(TokenType::other_modifier);
        return {};
      case '\\': {
        // Under the lenient policy this yields an invalid_char "\\" and moves index to the end,
        // which ends the loop in tokenize.
        if (index == input.size() - 1) return error(next_index, index, "trailing backslash");
        const std::size_t escaped_index = next_index;
        get_next_code_point();
        add_token_with_default_length(TokenType::escaped_char, next_index, escaped_index);
        return {};
      }
      case '{':
        add_token_with_default_position_and_length(TokenType::open);
        return {};
      case '}':
        add_token_with_default_position_and_length(TokenType::close);
        return {};
      case ':':
        return name();
      case '(':
        return regexp();
      default:
        add_token_with_default_position_and_length(TokenType::character);
        return {};
    }
  }
};

}  // namespace

std::expected<std::vector<Token>, UrlPatternError> tokenize(std::u32string_view input,
                                                            TokenizePolicy policy) {
  Tokenizer tokenizer{.input = input, .policy = policy, .tokens = {}};
  // Every step moves index forward by at least one code point, so the loop ends.
  while (tokenizer.index < input.size()) {
    if (auto status = tokenizer.step(); !status) return std::unexpected(std::move(status.error()));
  }
  // The end token has an empty value and sits at input.size().
  tokenizer.add_token_with_default_length(TokenType::end, tokenizer.index, tokenizer.index);
  return std::move(tokenizer.tokens);
}

bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$') return true;
  const auto code = static_cast<UChar32>(c);
  // ID_Start for the first code point and ID_Continue after it, plus "$" anywhere, "_" first, and
  // ZWNJ and ZWJ after the first.
  if (first) return c == '_' || u_hasBinaryProperty(code, UCHAR_ID_START);
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(code, UCHAR_ID_CONTINUE);
}

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  // No code point takes less than one byte, so the byte count is an upper bound on the result.
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // Reads one code point and moves i past it; an ill-formed sequence yields U+FFFD instead of
    // failing.
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // The range decides the byte count: U+00E9 is below 0x800, so it becomes 0xC3 0xA9, the top five
  // bits after 0xC0 and the low six after 0x80.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  // A lower bound: each code point needs at least one byte.
  out.reserve(text.size());
  for (const char32_t c : text) append_utf8(out, c);
  return out;
}

}  // namespace support::url_pattern
