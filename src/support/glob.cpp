/*
 * Compiles a glob into a flat list of instructions plus a table of character classes, then matches
 * labels against it with a single-backtrack loop. Pattern and label are both first decoded into
 * code points that carry their byte offsets, so errors report byte positions while matching works
 * on characters.
 */
#include "support/glob.h"

#include <unicode/utf8.h>

namespace support {

namespace {

struct Decoded {
  char32_t c;
  std::size_t offset;  // of its first byte
};

// U8_NEXT_OR_FFFD moves i past one code point, or past an ill-formed sequence, which becomes
// U+FFFD; the byte count bounds the number of points.
std::vector<Decoded> decode(std::string_view text) {
  std::vector<Decoded> out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const auto start = static_cast<std::size_t>(i);
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    out.push_back({static_cast<char32_t>(c), start});
  }
  return out;
}

std::unexpected<GlobError> error(std::string message, std::size_t offset) {
  return std::unexpected(GlobError{std::move(message), offset});
}

bool class_contains(const Glob::CharClass& set, char32_t c) {
  bool found = false;
  // Every range is checked, then negation flips the result: "[!a-c]" with 'b' finds it and so
  // fails.
  for (const auto& [low, high] : set.ranges) found |= c >= low && c <= high;
  return found != set.negated;
}

// Stars are handled in matches before this is called, so any_run falls through to false.
bool step_matches(const Glob& glob, const Glob::Instruction& instruction, char32_t c) {
  switch (instruction.op) {
    case Glob::Op::literal:
      return instruction.character == c;
    case Glob::Op::any_char:
      return true;
    case Glob::Op::char_class:
      return class_contains(glob.classes[instruction.class_index], c);
    case Glob::Op::any_run:
      break;
  }
  return false;
}

}  // namespace

std::expected<Glob, GlobError> Glob::compile(std::string_view pattern) {
  Glob glob;
  glob.pattern = std::string(pattern);
  const std::vector<Decoded> points = decode(pattern);
  std::size_t i = 0;
  // Reads one character of a class, escaped or not; `end` is the offset for errors.
  auto class_char = [&](char32_t& out) -> std::expected<void, GlobError> {
    if (points[i].c == '\\') {
      // A trailing backslash inside brackets reports the pattern's end as the offset.
      if (++i == points.size()) return error("pattern ends in a backslash", pattern.size());
    }
    out = points[i++].c;
    return {};
  };
  while (i < points.size()) {
    const Decoded here = points[i];
    switch (here.c) {
      case '*':
        // Runs of stars are one star, which keeps matching linear in the label per star.
        if (glob.program.empty() || glob.program.back().op != Op::any_run)
          glob.program.push_back({.op = Op::any_run});
        ++i;
        break;
      case '?':
        glob.program.push_back({.op = Op::any_char});
        ++i;
        break;
      case '\\':
        if (i + 1 == points.size()) return error("pattern ends in a backslash", here.offset);
        // The escaped character becomes a plain literal, so "\*" matches only '*'.
        glob.program.push_back({.op = Op::literal, .character = points[i + 1].c});
        i += 2;
        break;
      case '[': {
        CharClass set;
        ++i;
        if (i < points.size() && (points[i].c == '!' || points[i].c == '^')) {
          set.negated = true;
          ++i;
        }
        bool first = true;
        while (true) {
          if (i == points.size()) return error("'[' is not closed by ']'", here.offset);
          // A ']' right after "[" or "[!" is a member because first is still true: "[]a]" holds
          // ']' and 'a'.
          if (points[i].c == ']' && !first) {
            ++i;
            break;
          }
          first = false;
          const std::size_t at = points[i].offset;
          char32_t low = 0;
          if (auto status = class_char(low); !status) return std::unexpected(status.error());
          char32_t high = low;
          // A '-' followed by ']' is read as a member on the next pass: "[a-]" holds 'a' and '-'.
          const bool range = i + 1 < points.size() && points[i].c == '-' && points[i + 1].c != ']';
          if (range) {
            ++i;
            if (auto status = class_char(high); !status) return std::unexpected(status.error());
            // "[z-a]" fails at the offset of 'z'.
            if (high < low) return error("range out of order in '[...]'", at);
          }
          set.ranges.emplace_back(low, high);
        }
        // The index is taken before the push, so it is the new class's position.
        glob.program.push_back({.op = Op::char_class, .class_index = glob.classes.size()});
        glob.classes.push_back(std::move(set));
        break;
      }
      default:
        glob.program.push_back({.op = Op::literal, .character = here.c});
        ++i;
        break;
    }
  }
  return glob;
}

bool Glob::matches(std::string_view label) const {
  const std::vector<Decoded> text = decode(label);
  std::size_t p = 0;  // in program
  std::size_t t = 0;  // in text
  // Every instruction but a star takes exactly one character, so on a mismatch it is enough to
  // let the most recent star take one more character and retry from just after it.
  std::size_t star = program.size();
  std::size_t star_text = 0;
  while (t < text.size()) {
    // A star first takes the empty run and records where to resume.
    if (p < program.size() && program[p].op == Op::any_run) {
      star = p++;
      star_text = t;
    } else if (p < program.size() && step_matches(*this, program[p], text[t].c)) {
      ++p;
      ++t;
    } else if (star != program.size()) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < program.size() && program[p].op == Op::any_run) ++p;
  return p == program.size();
}

}  // namespace support
