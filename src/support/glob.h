#pragma once
// Shell-style globs for window labels ("window-*", "popup-?", "tab-[0-9]"): compiled once, then
// matched against whole labels, character by character (UTF-8 code points, not bytes).
//
//   *        any run of characters, the empty one too
//   ?        one character
//   [abc]    one of the listed characters; ranges "a-z"; "[!...]" or "[^...]" for none of them;
//            "]" first and "-" first or last stand for themselves
//   \c       the character c itself, also inside brackets

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

struct GlobError {
  std::string message;
  std::size_t offset = 0;  // byte offset in the pattern

  friend bool operator==(const GlobError&, const GlobError&) = default;
};

struct Glob {
  enum class Op : std::uint8_t { literal, any_char, any_run, char_class };

  struct CharClass {
    std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive
    bool negated = false;
  };

  struct Instruction {
    Op op = Op::literal;
    char32_t character = 0;       // for literal
    std::size_t class_index = 0;  // into classes, for char_class
  };

  std::string pattern;
  std::vector<Instruction> program;
  std::vector<CharClass> classes;

  static std::expected<Glob, GlobError> compile(std::string_view pattern);

  // Whether the whole of `label` matches; ill-formed UTF-8 counts as U+FFFD.
  bool matches(std::string_view label) const;
};

}  // namespace support
