/*
 * Converts one component's pattern string into a list of Parts, and Parts back into a regexp or a
 * normalised pattern string. parse_pattern_string tokenizes strictly and PatternParser groups the
 * tokens into fixed text, segment wildcards, full wildcards and custom regexps, each with a name,
 * prefix, suffix and modifier; runs of fixed text are collected in pending_fixed_value_ and passed
 * through the encoding callback as one part. generate_regexp builds an anchored regexp source with
 * one capture per non-fixed part and records their names in the same order.
 * generate_pattern_string writes the parts back as pattern text, adding braces and backslashes
 * where the plain form would parse into different parts.
 */
#include "support/url_pattern_parts.h"

#include <string_view>

#include "support/url_pattern_tokenizer.h"

namespace support::url_pattern {

namespace {

constexpr std::string_view kFullWildcardRegexp = ".*";

// With delimiter "/" this gives "[^\/]+?": one or more characters up to the next delimiter,
// matched lazily.
std::string segment_wildcard_regexp(const PatternOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Decodes only the leading four bytes rather than the whole string; an empty string gives 0.
char32_t first_code_point(std::string_view text) {
  const std::u32string points = to_code_points(text.substr(0, 4));
  return points.empty() ? 0 : points.front();
}

Part fixed_text_part(std::string value, Modifier modifier) {
  Part part;
  part.value = std::move(value);
  part.modifier = modifier;
  return part;
}

std::string_view modifier_string(Modifier modifier) {
  switch (modifier) {
    case Modifier::zero_or_more:
      return "*";
    case Modifier::optional:
      return "?";
    case Modifier::one_or_more:
      return "+";
    case Modifier::none:
      break;
  }
  return "";
}

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options,
                const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  // Each pass tries, in order, a character, a name and a regexp or "*". A character right before a
  // group is its prefix only if it equals options_.prefix: with prefix "/", "/:id" gives a part
  // with prefix "/", while "-:id" puts "-" in the fixed text and leaves the part without a prefix.
  std::expected<std::vector<Part>, UrlPatternError> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::character);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : "";
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        // Pending fixed text is flushed before the group's part so the parts stay in the order
        // they were written.
        if (auto status = maybe_add_part_from_pending_fixed_value(); !status) return fail(status);
        const Token* modifier = try_consume_modifier();
        if (auto status = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !status)
          return fail(status);
        continue;
      }
      // A character not followed by a group is fixed text, as is an escaped character.
      const Token* fixed = char_token ? char_token : try_consume(TokenType::escaped_char);
      if (fixed) {
        pending_fixed_value_ += fixed->value;
        continue;
      }
      // A group "{prefix :name (regexp) suffix}" may hold text on both sides of its name or
      // regexp, and its modifier follows the closing brace.
      if (try_consume(TokenType::open)) {
        const std::string prefix = consume_text();
        name_token = try_consume(TokenType::name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        const std::string suffix = consume_text();
        if (!try_consume(TokenType::close)) return error("'{' is not closed by '}'");
        const Token* modifier = try_consume_modifier();
        if (auto status = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier);
            !status)
          return fail(status);
        continue;
      }
      if (auto status = maybe_add_part_from_pending_fixed_value(); !status) return fail(status);
      // Any token that fits none of the forms above ends the parse with an error naming its
      // position, unless it is the end token.
      if (!try_consume(TokenType::end)) return error(unexpected_token_message());
    }
    return std::move(parts_);
  }

 private:
  using Status = std::expected<void, UrlPatternError>;

  static std::unexpected<UrlPatternError> fail(Status& status) {
    return std::unexpected(std::move(status.error()));
  }
  static std::unexpected<UrlPatternError> error(std::string message) {
    return std::unexpected(UrlPatternError{std::move(message)});
  }

  std::string unexpected_token_message() const {
    const Token& token = tokens_[index_];
    return "unexpected '" + token.value + "' at position " + std::to_string(token.index);
  }

  // Advances only when the current token has the wanted type, so a failed try leaves the position
  // unchanged.
  const Token* try_consume(TokenType type) {
    if (tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }

  const Token* try_consume_modifier() {
    if (const Token* token = try_consume(TokenType::other_modifier)) return token;
    return try_consume(TokenType::asterisk);
  }

  // A "*" is taken as a wildcard only when no name precedes it; after ":name" it is left for
  // try_consume_modifier to read as a modifier.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::regexp);
    if (!name_token && !token) token = try_consume(TokenType::asterisk);
    return token;
  }

  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::character);
      if (!token) token = try_consume(TokenType::escaped_char);
      if (!token) break;
      result += token->value;
    }
    return result;
  }

  // Encodes all pending fixed text as one part; with nothing pending it adds no part.
  Status maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return {};
    auto encoded = encode_(pending_fixed_value_);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    pending_fixed_value_.clear();
    parts_.push_back(fixed_text_part(std::move(*encoded), Modifier::none));
    return {};
  }

  // Numbered names of unnamed groups are checked too, so a ":0" and an unnamed first group clash.
  bool is_duplicate_name(std::string_view name) const {
    for (const Part& part : parts_) {
      if (part.name == name) return true;
    }
    return false;
  }

  Status add_part(const std::string& prefix, const Token* name_token,
                  const Token* regexp_or_wildcard, const std::string& suffix,
                  const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token) {
      if (modifier_token->value == "?") modifier = Modifier::optional;
      if (modifier_token->value == "*") modifier = Modifier::zero_or_more;
      if (modifier_token->value == "+") modifier = Modifier::one_or_more;
    }
    // "{abc}" with no modifier just joins the surrounding fixed text; "{abc}?" becomes a fixed
    // part of its own with the optional modifier, and "{}?" adds nothing.
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::none) {
      // A plain "{text}" merges with the text around it.
      pending_fixed_value_ += prefix;
      return {};
    }
    if (auto status = maybe_add_part_from_pending_fixed_value(); !status) return status;
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return std::unexpected(std::move(encoded.error()));
      parts_.push_back(fixed_text_part(std::move(*encoded), modifier));
      return {};
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::asterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    // Going through the regexp first makes "(.*)" the same part as "*", and "([^/]+?)" the same
    // as ":name" without its name.
    PartType type = PartType::regexp;
    // The segment and full wildcard regexps are cleared from value, since their type alone says
    // what they match.
    if (regexp_value == segment_wildcard_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else {
      // Only unnamed groups take a number, counting up from 0.
      name = std::to_string(next_numeric_name_++);
    }
    if (is_duplicate_name(name))
      return std::unexpected(UrlPatternError{"duplicate group name '" + name + "'"});
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return std::unexpected(std::move(encoded_prefix.error()));
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return std::unexpected(std::move(encoded_suffix.error()));
    parts_.push_back({.type = type,
                      .value = std::move(regexp_value),
                      .modifier = modifier,
                      .name = std::move(name),
                      .prefix = std::move(*encoded_prefix),
                      .suffix = std::move(*encoded_suffix)});
    return {};
  }

  std::vector<Token> tokens_;
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

}  // namespace

std::expected<std::vector<Part>, UrlPatternError> parse_pattern_string(
    std::string_view input, const PatternOptions& options, const EncodingCallback& encode) {
  auto tokens = tokenize(to_code_points(input), TokenizePolicy::strict);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  return PatternParser(std::move(*tokens), options, encode).run();
}

// One capture is added per non-fixed part. For a part ":id" with prefix "/" and delimiter "/" this
// gives "(?:\/([^\/]+?))", and with the "+" modifier "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))",
// where a single capture covers every repetition; "*" adds a trailing "?".
GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const PatternOptions& options) {
  GeneratedRegexp out;
  std::string& result = out.source;
  result = "^";
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier_string(part.modifier);
      }
      continue;
    }
    out.names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard) regexp_value = segment_wildcard_regexp(options);
    if (part.type == PartType::full_wildcard) regexp_value = kFullWildcardRegexp;
    const bool repeats =
        part.modifier == Modifier::zero_or_more || part.modifier == Modifier::one_or_more;
    if (part.prefix.empty() && part.suffix.empty()) {
      // For "+" and "*" the modifier goes inside the capture, so the group holds the whole run
      // rather than only its last repetition.
      if (!repeats) {
        result += "(" + regexp_value + ")";
        result += modifier_string(part.modifier);
      } else {
        result += "((?:" + regexp_value + ")";
        result += modifier_string(part.modifier);
        result += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (!repeats) {
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")";
      result += modifier_string(part.modifier);
      continue;
    }
    // The prefix and suffix separate repetitions but do not open or close the run.
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
              "(?:" + regexp_value + "))*)" + suffix + ")";
    if (part.modifier == Modifier::zero_or_more) result += "?";
  }
  result += "$";
  return out;
}

// Rebuilds the pattern text so that parsing it again gives the same parts.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}";
      result += modifier_string(part.modifier);
      continue;
    }
    // Names starting with a digit were numbered by the parser, so only other names are written as
    // ":name".
    const bool custom_name = !is_ascii_digit(part.name.front());
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // Braces keep a following name character or numbered group from reading as part of the name.
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == Modifier::none && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = is_ascii_digit(next->name.front());
      }
    }
    // Braces keep a preceding separator from being read back as this group's prefix.
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::fixed_text && !options.prefix.empty() &&
        previous->value.ends_with(options.prefix)) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      // A bare "*" right after another group with no modifier would read back as that group's
      // modifier, so "(.*)" is written there instead.
      if (!custom_name &&
          (!previous || previous->type == PartType::fixed_text ||
           previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + std::string(kFullWildcardRegexp) + ")";
      }
    }
    // A backslash before a suffix that starts with a name character keeps it from joining the
    // name.
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_string(part.modifier);
  }
  return result;
}

// Escapes each regexp metacharacter, including "/", one byte at a time.
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (const char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

// Escapes the characters that have meaning in pattern syntax, so the text reads back as fixed
// text.
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (const char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

}  // namespace support::url_pattern
