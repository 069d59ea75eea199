/*
 * Translates an ECMAScript regular expression into PCRE2 pattern text. translate_regexp runs
 * Translator twice over the same code points. The first run only collects the capture group names.
 * The second uses that list to check and resolve backreferences, and its output is returned.
 * Translator is a recursive-descent parser that consumes source_ and appends to out_, restoring
 * the ignore-case, multiline and dotAll flags when a group closes. Character classes are evaluated
 * into ICU sets plus a set of strings and emitted as explicit hex ranges or alternations. The
 * first failure message is kept, and every parse step returns false up the chain.
 */
#include "support/url_pattern_regexp.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "support/url_pattern_tokenizer.h"

namespace support::url_pattern {

namespace {

// ECMAScript's line terminators, which "." does not match without the "s" flag.
constexpr std::string_view kNotLineTerminator = "[^\\n\\r\\x{2028}\\x{2029}]";
// Used by "^" and "$" in multiline mode, so line starts and ends follow ECMAScript's terminators
// and not PCRE2's newline setting.
constexpr std::string_view kLineTerminator = "[\\n\\r\\x{2028}\\x{2029}]";
// ECMAScript's \w is ASCII; under PCRE2_CASELESS this class also takes U+017F and U+212A, which
// is exactly what ECMAScript's \w does with the "i" flag in Unicode mode.
constexpr std::string_view kWordClass = "[0-9A-Z_a-z]";

// The c < 0x80 guard must come before the narrowing cast; without it, U+015E would be cut to 0x5E
// and taken for '^'.
bool is_syntax_character(char32_t c) {
  return c < 0x80 &&
         std::string_view("^$\\.*+?()[]{}|").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_decimal_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for anything that is not a hex digit. This includes the 0 that cur() returns at the
// end, so callers can stop on a negative value without a separate end check.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Same guard as is_syntax_character: only ASCII code points are looked up, so wide values cannot
// alias a byte in `set`.
bool in(std::string_view set, char32_t c) {
  return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Properties whose values are strings rather than code points.
constexpr std::array<std::string_view, 7> kPropertiesOfStrings = {"Basic_Emoji",
                                                                  "Emoji_Keycap_Sequence",
                                                                  "RGI_Emoji_Modifier_Sequence",
                                                                  "RGI_Emoji_Flag_Sequence",
                                                                  "RGI_Emoji_Tag_Sequence",
                                                                  "RGI_Emoji_ZWJ_Sequence",
                                                                  "RGI_Emoji"};

// ECMAScript accepts only the exact names and aliases of the Unicode database, unlike ICU's loose
// matching, so every name is compared with the aliases ICU lists.
bool is_property_alias(UProperty property, std::string_view name) {
  // Tries every name choice from 0 to 7. A choice for which ICU has no name yields null and is
  // skipped.
  for (int choice = 0; choice < 8; ++choice) {
    const char* alias = u_getPropertyName(property, static_cast<UPropertyNameChoice>(choice));
    if (alias && name == alias) return true;
  }
  return false;
}

bool is_value_alias(UProperty property, std::int32_t value, std::string_view name) {
  for (int choice = 0; choice < 8; ++choice) {
    const char* alias =
        u_getPropertyValueName(property, value, static_cast<UPropertyNameChoice>(choice));
    if (alias && name == alias) return true;
  }
  return false;
}

// With a value (\p{name=value}), only General_Category, Script and Script_Extensions are accepted.
// A lone name may be Any, ASCII, Assigned, a General_Category value or a binary property. Any
// other name, a failed alias check or an ICU error gives nullopt.
std::optional<icu::UnicodeSet> property_set(const std::string& name,
                                            const std::optional<std::string>& value) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set;
  if (value) {
    const UProperty property = u_getPropertyEnum(name.c_str());
    UProperty value_property = property;
    UProperty apply_property = property;
    // The mask form makes grouped values such as "L" resolve to every letter category at once.
    if (property == UCHAR_GENERAL_CATEGORY) {
      value_property = apply_property = UCHAR_GENERAL_CATEGORY_MASK;
    } else if (property == UCHAR_SCRIPT_EXTENSIONS) {
      // Script_Extensions takes script names, so the value is looked up in Script's table. The set
      // is still built from Script_Extensions.
      value_property = UCHAR_SCRIPT;
    } else if (property != UCHAR_SCRIPT) {
      return std::nullopt;
    }
    if (!is_property_alias(property, name)) return std::nullopt;
    const std::int32_t number = u_getPropertyValueEnum(value_property, value->c_str());
    // ICU would resolve loose spellings such as "latin". The alias check rejects them and keeps
    // only exact forms like "Latin" or "Latn".
    if (number == UCHAR_INVALID_CODE || !is_value_alias(value_property, number, *value))
      return std::nullopt;
    set.applyIntPropertyValue(apply_property, number, status);
    return U_SUCCESS(status) ? std::optional(set) : std::nullopt;
  }
  // Any and ASCII are not ICU properties, so their ranges are written out.
  if (name == "Any") return icu::UnicodeSet(0, 0x10FFFF);
  if (name == "ASCII") return icu::UnicodeSet(0, 0x7F);
  // Assigned is the complement of the unassigned category Cn.
  if (name == "Assigned") {
    set.applyIntPropertyValue(UCHAR_GENERAL_CATEGORY_MASK, U_GC_CN_MASK, status);
    return U_SUCCESS(status) ? std::optional(set.complement()) : std::nullopt;
  }
  // A lone name is tried as a General_Category value first, so \p{Lu} works without "gc=".
  const std::int32_t category = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, name.c_str());
  if (category != UCHAR_INVALID_CODE &&
      is_value_alias(UCHAR_GENERAL_CATEGORY_MASK, category, name)) {
    set.applyIntPropertyValue(UCHAR_GENERAL_CATEGORY_MASK, category, status);
    return U_SUCCESS(status) ? std::optional(set) : std::nullopt;
  }
  const UProperty property = u_getPropertyEnum(name.c_str());
  // Only binary properties may stand alone; a name such as "Script" without a value is rejected
  // here.
  if (property < UCHAR_BINARY_START || property >= UCHAR_BINARY_LIMIT ||
      !is_property_alias(property, name))
    return std::nullopt;
  // The value 1 means the binary property is true.
  set.applyIntPropertyValue(property, 1, status);
  return U_SUCCESS(status) ? std::optional(set) : std::nullopt;
}

// A class in "v" mode: code points and, from \q{...}, strings of other lengths than one.
struct ClassValue {
  // Single code points, already closed over case when ignore-case applies.
  icu::UnicodeSet chars;
  // Strings from \q{...} whose length is not one, including the empty string. They are not closed
  // over case.
  std::set<std::u32string> strings;
};

// The alternatives that lead to a place in the pattern: (disjunction, alternative) pairs.
using Path = std::vector<std::pair<std::size_t, std::size_t>>;

// One parse of one pattern. run() consumes source_ from position 0 and leaves the PCRE2 text in
// out_. groups_ and paths_ grow together, one entry per capture group in source order.
class Translator {
 public:
  // The first run only collects the capture groups, so that the second can resolve \k<name> and
  // numbered backreferences that come before their group.
  Translator(std::u32string_view source, bool ignore_case, const std::vector<std::string>* groups)
      : source_(source), known_groups_(groups), ignore_case_(ignore_case) {}

  // parse_disjunction stops at a ')' that no group owns, so stopping before the end means an
  // unmatched ')'. The error is checked afterwards because fail() may have recorded one while a
  // step still returned normally.
  std::expected<std::string, UrlPatternError> run() {
    if (parse_disjunction() && !at_end()) fail("unmatched ')'");
    if (error_) return std::unexpected(UrlPatternError{*error_});
    return std::move(out_);
  }

  // Read by the second run through a pointer, so the scanning Translator must outlive it.
  const std::vector<std::string>& groups() const { return groups_; }

 private:
  bool at_end() const { return pos_ >= source_.size(); }
  // Returns 0 at the end, which is also NUL. Loops that must tell the two apart test at_end()
  // first.
  char32_t cur() const { return at_end() ? 0 : source_[pos_]; }
  char32_t peek(std::size_t ahead) const {
    return pos_ + ahead < source_.size() ? source_[pos_ + ahead] : 0;
  }
  bool looking_at(std::u32string_view text) const { return source_.substr(pos_).starts_with(text); }

  // Only the first message is kept. Returning false lets callers write `return fail(...)`.
  bool fail(std::string message) {
    if (!error_) error_ = "invalid regular expression: " + message;
    return false;
  }

  // --- Disjunctions, terms and quantifiers.

  bool parse_disjunction() {
    // Disjunction ids come from a counter that is never reset, so each is unique in the pattern.
    // The second element counts alternatives.
    path_.push_back({next_disjunction_++, 0});
    if (!parse_alternative()) return false;
    while (cur() == '|') {
      ++pos_;
      out_ += '|';
      ++path_.back().second;
      if (!parse_alternative()) return false;
    }
    // Popped only on success; after a failure path_ is no longer read.
    path_.pop_back();
    return true;
  }

  // Two groups can both take part in a match unless some disjunction holds them in different
  // alternatives; only groups that cannot may share a name.
  static bool might_both_participate(const Path& a, const Path& b) {
    // Compares the common prefix of two paths. For "(?<a>x)|(?<a>y)" the paths are [(0,0)] and
    // [(0,1)]: same disjunction, different alternative, so false and the name may repeat. For
    // "(?<a>x)(?<a>y)" both are [(0,0)], the loop ends, and the result is true.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i].first != b[i].first) return true;
      if (a[i].second != b[i].second) return false;
    }
    return true;
  }

  bool parse_alternative() {
    // A ')' is left for parse_group or run to handle.
    while (!at_end() && cur() != '|' && cur() != ')') {
      if (!parse_term()) return false;
    }
    return true;
  }

  // Assertions reject a following quantifier.
  bool no_quantifier() {
    if (!at_end() && in("*+?{", cur())) return fail("nothing to repeat");
    return true;
  }

  bool parse_term() {
    const char32_t c = cur();
    if (c == '^') {
      ++pos_;
      // Without multiline "^" means the subject start. With it, "^" also matches after any
      // ECMAScript line terminator.
      out_ += multiline_ ? fmt::format("(?:\\A|(?<={}))", kLineTerminator) : "\\A";
      return no_quantifier();
    }
    if (c == '$') {
      ++pos_;
      out_ += multiline_ ? fmt::format("(?={}|\\z)", kLineTerminator) : "\\z";
      return no_quantifier();
    }
    if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      const bool boundary = peek(1) == 'b';
      pos_ += 2;
      // Word boundaries are built from lookarounds with the explicit ASCII class. \b holds where
      // exactly one side is a word character, and \B holds where both sides agree.
      out_ += boundary ? fmt::format("(?:(?<={0})(?!{0})|(?<!{0})(?={0}))", kWordClass)
                       : fmt::format("(?:(?<={0})(?={0})|(?<!{0})(?!{0}))", kWordClass);
      return no_quantifier();
    }
    // Lookarounds are handled before atoms, so they create no capture group and are never
    // quantified.
    for (const std::u32string_view look : {U"(?=", U"(?!", U"(?<=", U"(?<!"}) {
      if (!looking_at(look)) continue;
      pos_ += look.size();
      out_ += to_utf8(look);
      if (!parse_disjunction()) return false;
      if (cur() != ')') return fail("unterminated group");
      ++pos_;
      out_ += ')';
      return no_quantifier();
    }
    // These offsets let the emitted atom and quantifier be cut out and wrapped again below.
    const std::size_t atom_start = out_.size();
    const std::size_t groups_before = groups_.size();
    if (!parse_atom()) return false;
    const std::size_t quantifier_start = out_.size();
    std::optional<std::uint64_t> minimum;
    if (!parse_quantifier(minimum)) return false;
    // Only minimums of 0 or 1 allow empty iterations, and only atoms with capture groups can show
    // the difference, so other terms are left as emitted.
    if (minimum && *minimum <= 1 && groups_.size() > groups_before) {
      // ECMAScript rejects an iteration beyond the minimum that matches the empty string, which
      // leaves the groups inside undefined where PCRE2 would capture "". The lookahead keeps the
      // rest of the subject as the iteration starts; if the same rest follows the atom, it
      // consumed nothing. With a minimum of one, the rest at the loop's start tells the first
      // iteration, which may be empty, from the others.
      const std::string atom = out_.substr(atom_start, quantifier_start - atom_start);
      const std::string quantifier = out_.substr(quantifier_start);
      // Each rewrite gets its own number for its helper groups h<n> and s<n>. These are extra
      // PCRE2 captures, but user groups are always referred to by their g-names, so the shifted
      // numbering does not matter.
      const std::size_t id = ++helpers_;
      out_.resize(atom_start);
      if (*minimum == 0) {
        out_ +=
            fmt::format("(?:(?=(?<h{0}>(?s:.)*))(?:{1})(?!\\k<h{0}>\\z)){2}", id, atom, quantifier);
      } else {
        // An iteration is rejected only when it consumed nothing and the rest differs from s<n>,
        // which was taken before the loop. An empty first iteration is therefore still allowed.
        out_ += fmt::format(
            "(?=(?<s{0}>(?s:.)*))(?:(?=(?<h{0}>(?s:.)*))(?:{1})(?!(?=\\k<h{0}>\\z)(?!\\k<s{0}>\\z))"
            "){2}",
            id, atom, quantifier);
      }
    }
    return true;
  }

  // Clamped at 2^53 so long digit runs cannot overflow. Values that large already exceed the 65535
  // bound and any group count, so the clamp never changes a result.
  std::optional<std::uint64_t> parse_decimal() {
    if (!is_decimal_digit(cur())) return std::nullopt;
    std::uint64_t value = 0;
    while (!at_end() && is_decimal_digit(cur())) {
      value = std::min<std::uint64_t>(value * 10 + (cur() - '0'), 1ULL << 53);
      ++pos_;
    }
    return value;
  }

  // `minimum` is set only when a quantifier is present. A nullopt minimum tells parse_term that
  // nothing needs rewriting.
  bool parse_quantifier(std::optional<std::uint64_t>& minimum) {
    if (at_end()) return true;
    const char32_t c = cur();
    if (c == '*' || c == '+' || c == '?') {
      ++pos_;
      append_utf8(out_, c);
      minimum = c == '+' ? 1 : 0;
    } else if (c == '{') {
      ++pos_;
      const auto low = parse_decimal();
      // In this syntax a '{' that does not start a valid quantifier is an error, not a literal.
      if (!low) return fail("incomplete quantifier");
      std::optional<std::uint64_t> high = low;
      bool open_ended = false;
      if (cur() == ',') {
        ++pos_;
        high = parse_decimal();
        // "{2,}" leaves high empty, marking the bound as open.
        open_ended = !high;
      }
      if (cur() != '}') return fail("incomplete quantifier");
      ++pos_;
      // *high is read only when the bound is closed, so it always holds a value here.
      if (!open_ended && *high < *low) return fail("numbers out of order in quantifier");
      minimum = *low;
      // PCRE2 counts repetitions in 16 bits.
      constexpr std::uint64_t kLimit = 65535;
      if (*low > kLimit || (!open_ended && *high > kLimit))
        return fail("quantifier bound too large");
      if (open_ended) {
        // Output is normalised: "{3,3}" becomes "{3}", and "{3,}" keeps its open form.
        out_ += fmt::format("{{{},}}", *low);
      } else if (*high == *low) {
        out_ += fmt::format("{{{}}}", *low);
      } else {
        out_ += fmt::format("{{{},{}}}", *low, *high);
      }
    } else {
      return true;
    }
    // A trailing '?' makes the quantifier lazy and is copied as is.
    if (cur() == '?') {
      ++pos_;
      out_ += '?';
    }
    return true;
  }

  // --- Atoms.

  void emit_literal(char32_t c) {
    // ASCII letters and digits are copied as is. Every other code point becomes \x{hex}, so no
    // character can be read as PCRE2 syntax; for example '.' becomes \x{2e} and 'é' becomes
    // \x{e9}.
    if (c >= 0xD800 && c <= 0xDFFF) {
      out_ += "(?!)";  // UTF-8 text cannot hold a lone surrogate
    } else if (c < 0x80 && (is_ascii_letter(c) || is_decimal_digit(c))) {
      out_ += static_cast<char>(c);
    } else {
      out_ += fmt::format("\\x{{{:x}}}", static_cast<std::uint32_t>(c));
    }
  }

  bool parse_atom() {
    const char32_t c = cur();
    switch (c) {
      case '.':
        ++pos_;
        // Without dotAll, "." excludes the ECMAScript line terminators; with it, an inline (?s:.)
        // matches anything.
        out_ += dot_all_ ? "(?s:.)" : std::string(kNotLineTerminator);
        return true;
      case '(':
        return parse_group();
      case '[': {
        ClassValue value;
        if (!parse_class(value)) return false;
        emit_class(value);
        return true;
      }
      case '\\':
        return parse_atom_escape();
      // Lone quantifier characters and braces are errors here. ')' never reaches this switch
      // because parse_alternative stops on it.
      case '*':
      case '+':
      case '?':
        return fail("nothing to repeat");
      case '{':
      case '}':
      case ']':
        return fail(fmt::format("lone '{}'", static_cast<char>(c)));
      default:
        ++pos_;
        emit_literal(c);
        return true;
    }
  }

  bool parse_group_name(std::string& name) {
    bool first = true;
    while (!at_end() && cur() != '>') {
      char32_t c = cur();
      ++pos_;
      if (c == '\\') {
        if (cur() != 'u') return fail("invalid group name");
        ++pos_;
        const auto escaped = parse_unicode_escape();
        if (!escaped) return false;
        c = *escaped;
      }
      if (!is_valid_name_code_point(c, first)) return fail("invalid group name");
      append_utf8(name, c);
      first = false;
    }
    if (at_end() || name.empty()) return fail("invalid group name");
    ++pos_;  // '>'
    return true;
  }

  // Accepts letters from "ims", optionally followed by '-' and more letters; each letter may
  // appear only once. The new flags are kept in locals and committed only after ':' is found. For
  // example, "(?i-s:" turns ignore-case on and dotAll off, while "(?-:" fails.
  bool parse_modifiers(bool& changes_case, bool& case_value) {
    std::string seen;
    bool removing = false;
    bool added_any = false;
    bool removed_any = false;
    bool ignore_case = ignore_case_, multiline = multiline_, dot_all = dot_all_;
    while (!at_end() && cur() != ':') {
      const char32_t c = cur();
      ++pos_;
      if (c == '-') {
        if (removing) return fail("invalid group");
        removing = true;
        continue;
      }
      if (!in("ims", c) || seen.find(static_cast<char>(c)) != std::string::npos)
        return fail("invalid regular expression modifiers");
      seen += static_cast<char>(c);
      (removing ? removed_any : added_any) = true;
      const bool value = !removing;
      if (c == 'i') {
        ignore_case = value;
        changes_case = true;
        case_value = value;
      }
      if (c == 'm') multiline = value;
      if (c == 's') dot_all = value;
    }
    if (at_end() || (removing && !added_any && !removed_any)) return fail("invalid group");
    ++pos_;  // ':'
    ignore_case_ = ignore_case;
    multiline_ = multiline;
    dot_all_ = dot_all;
    return true;
  }

  bool parse_group() {
    ++pos_;  // '('
    // The flags are saved here and restored after ')', so modifiers apply only inside their group.
    const bool saved_case = ignore_case_, saved_multiline = multiline_, saved_dot_all = dot_all_;
    if (cur() == '?') {
      ++pos_;
      if (cur() == ':') {
        ++pos_;
        out_ += "(?:";
      } else if (cur() == '<') {
        ++pos_;
        std::string name;
        if (!parse_group_name(name)) return false;
        for (std::size_t i = 0; i < groups_.size(); ++i) {
          // Only earlier groups are compared, and a repeated name is rejected only when both
          // groups could take part in one match.
          if (groups_[i] == name && might_both_participate(paths_[i], path_))
            return fail("duplicate group name '" + name + "'");
        }
        // Names become numbers: ECMAScript allows names (with '$', say) that PCRE2 does not.
        groups_.push_back(std::move(name));
        paths_.push_back(path_);
        // Capture groups are named g1, g2, … in source order. Unnamed groups count too, so the
        // numbers match ECMAScript's and \2 can become \k<g2>.
        out_ += fmt::format("(?<g{}>", groups_.size());
      } else if (in("ims-", cur())) {
        bool changes_case = false;
        bool case_value = false;
        if (!parse_modifiers(changes_case, case_value)) return false;
        // Only 'i' is passed to PCRE2. "m" and "s" take effect through the text this translator
        // emits for "^", "$" and ".".
        out_ += changes_case ? (case_value ? "(?i:" : "(?-i:") : "(?:";
      } else {
        return fail("invalid group");
      }
    } else {
      // An empty name keeps unnamed groups in the numbering.
      groups_.emplace_back();
      paths_.push_back(path_);
      out_ += fmt::format("(?<g{}>", groups_.size());
    }
    if (!parse_disjunction()) return false;
    if (cur() != ')') return fail("unterminated group");
    ++pos_;
    out_ += ')';
    ignore_case_ = saved_case;
    multiline_ = saved_multiline;
    dot_all_ = saved_dot_all;
    return true;
  }

  bool parse_atom_escape() {
    ++pos_;  // '\'
    if (at_end()) return fail("\\ at end of pattern");
    const char32_t c = cur();
    // '0' is left to the character escape. The first run has no group list, so forward references
    // such as "\2(a)(b)" are checked only in the second run, once the full list is known.
    if (c >= '1' && c <= '9') {
      const std::uint64_t number = *parse_decimal();
      if (known_groups_ && number > known_groups_->size())
        return fail("backreference to a group that does not exist");
      out_ += fmt::format("\\k<g{}>", number);
      return true;
    }
    if (c == 'k') {
      ++pos_;
      if (cur() != '<') return fail("invalid named reference");
      ++pos_;
      std::string name;
      if (!parse_group_name(name)) return false;
      // In the first run the name is only parsed, and nothing is emitted.
      if (!known_groups_) return true;
      std::vector<std::size_t> numbers;
      for (std::size_t i = 0; i < known_groups_->size(); ++i) {
        if ((*known_groups_)[i] == name) numbers.push_back(i + 1);
      }
      if (numbers.empty()) return fail("invalid named capture referenced");
      if (numbers.size() == 1) {
        out_ += fmt::format("\\k<g{}>", numbers.front());
        return true;
      }
      // At most one group of a shared name takes part; refer to that one, or match nothing.
      std::string reference;
      for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
        reference = fmt::format("(?(<g{0}>)\\k<g{0}>|{1})", *it, reference);
      out_ += reference;
      return true;
    }
    // Escapes such as \d and \p{…} are evaluated as sets, just as they are inside a class.
    if (in("dDsSwWpP", c)) {
      ClassValue value;
      if (!parse_class_escape(value)) return false;
      emit_class(value);
      return true;
    }
    const auto escaped = parse_character_escape(false);
    if (!escaped) return false;
    emit_literal(*escaped);
    return true;
  }

  // --- Escapes shared by atoms and classes; the position is just after the backslash.

  std::optional<char32_t> parse_hex_digits(std::size_t count) {
    char32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const int digit = hex_value(cur());
      if (at_end() || digit < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(digit);
      ++pos_;
    }
    return value;
  }

  // After "\u".
  std::optional<char32_t> parse_unicode_escape() {
    if (cur() == '{') {
      ++pos_;
      char32_t value = 0;
      std::size_t digits = 0;
      while (!at_end() && hex_value(cur()) >= 0) {
        value = value * 16 + static_cast<char32_t>(hex_value(cur()));
        if (value > 0x10FFFF) break;
        ++pos_;
        ++digits;
      }
      if (digits == 0 || value > 0x10FFFF || cur() != '}') {
        fail("invalid Unicode escape");
        return std::nullopt;
      }
      ++pos_;
      return value;
    }
    const auto unit = parse_hex_digits(4);
    if (!unit) {
      fail("invalid Unicode escape");
      return std::nullopt;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF && looking_at(U"\\u")) {
      const std::size_t saved = pos_;
      pos_ += 2;
      const auto trail = parse_hex_digits(4);
      if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF)
        return 0x10000 + ((*unit - 0xD800) << 10) + (*trail - 0xDC00);
      pos_ = saved;
    }
    return unit;
  }

  // Consumes the character after the backslash. in_class adds the escapes that only classes allow.
  // Identity escapes outside a class are limited to syntax characters and '/'.
  std::optional<char32_t> parse_character_escape(bool in_class) {
    const char32_t c = cur();
    ++pos_;
    switch (c) {
      case 'f':
        return 0x0C;
      case 'n':
        return 0x0A;
      case 'r':
        return 0x0D;
      case 't':
        return 0x09;
      case 'v':
        return 0x0B;
      case 'c':
        if (is_ascii_letter(cur())) {
          const char32_t letter = cur();
          ++pos_;
          // \cJ gives 'J' (74) % 32 = 10, which is line feed. Lower-case letters give the same
          // values.
          return letter % 32;
        }
        break;
      case '0':
        // \0 is NUL only when no digit follows, so "\01" is rejected.
        if (!is_decimal_digit(cur())) return 0;
        break;
      case 'x':
        if (const auto value = parse_hex_digits(2)) return value;
        break;
      case 'u':
        return parse_unicode_escape();
      default:
        if (is_syntax_character(c) || c == '/') return c;
        if (in_class && in("&-!#%,:;<=>@`~", c)) return c;
        if (in_class && c == 'b') return 0x08;
        break;
    }
    fail(fmt::format("invalid escape '\\{}'", to_utf8(std::u32string(1, c))));
    return std::nullopt;
  }

  // --- Classes, evaluated to explicit sets because PCRE2 has no set operations.

  void close_over_case(icu::UnicodeSet& set) const {
    // closeOver may add multi-character strings, and only code points are kept.
    if (!ignore_case_) return;
    // Closing each operand before any complement keeps "[^a]" from matching "A" under ignoreCase.
    set.closeOver(USET_CASE_INSENSITIVE);
    set.removeAllStrings();
  }

  bool parse_class_escape(ClassValue& value) {
    const char32_t c = cur();
    ++pos_;
    icu::UnicodeSet set;
    // The upper-case escapes are complemented after case closure, as the comment in
    // close_over_case requires.
    const bool negated = c == 'D' || c == 'S' || c == 'W' || c == 'P';
    switch (c) {
      case 'd':
      case 'D':
        set.add('0', '9');
        break;
      case 'w':
      case 'W':
        set.add('0', '9').add('A', 'Z').add('a', 'z').add('_');
        break;
      case 's':
      case 'S':
        // WhiteSpace and LineTerminator.
        set.add(0x09, 0x0D).add(0x20).add(0xA0).add(0x1680).add(0x2000, 0x200A);
        set.add(0x2028, 0x2029).add(0x202F).add(0x205F).add(0x3000).add(0xFEFF);
        break;
      default: {
        if (cur() != '{') return fail("invalid property name");
        ++pos_;
        std::string name;
        std::optional<std::string> property_value;
        while (!at_end() && cur() != '}') {
          const char32_t n = cur();
          ++pos_;
          // The first '=' splits the name from the value. A second '=' is not a name character and
          // fails.
          if (n == '=' && !property_value) {
            property_value.emplace();
            continue;
          }
          if (!is_ascii_letter(n) && !is_decimal_digit(n) && n != '_')
            return fail("invalid property name");
          (property_value ? *property_value : name) += static_cast<char>(n);
        }
        if (at_end()) return fail("invalid property name");
        ++pos_;
        // Properties of strings are rejected before any ICU lookup.
        if (std::find(kPropertiesOfStrings.begin(), kPropertiesOfStrings.end(), name) !=
            kPropertiesOfStrings.end())
          return fail("properties of strings are not supported");
        auto found = property_set(name, property_value);
        if (!found) return fail("invalid property name");
        set = std::move(*found);
      }
    }
    close_over_case(set);
    if (negated) set.complement();
    value.chars = std::move(set);
    return true;
  }

  // Characters that "v" mode reserves when doubled inside a class.
  static bool is_double_punctuator_char(char32_t c) { return in("&!#$%*+,.:;<=>?@^`~", c); }

  // On success the position is past the character, and an escape is decoded with the class rules.
  // Unescaped syntax characters, including '-', fail, so ranges are recognised only by
  // parse_union_item.
  bool parse_class_set_character(char32_t& c) {
    if (at_end()) return fail("unterminated character class");
    c = cur();
    if (c == '\\') {
      ++pos_;
      if (at_end()) return fail("\\ at end of pattern");
      const auto escaped = parse_character_escape(true);
      if (!escaped) return false;
      c = *escaped;
      return true;
    }
    if (is_double_punctuator_char(c) && peek(1) == c)
      return fail("reserved double punctuator in character class");
    if (in("()[]{}/-\\|", c))
      return fail(fmt::format("'{}' must be escaped in a character class", static_cast<char>(c)));
    ++pos_;
    return true;
  }

  bool parse_string_disjunction(ClassValue& value) {
    pos_ += 3;  // "\q{"
    std::u32string string;
    while (true) {
      if (at_end()) return fail("unterminated class string disjunction");
      if (cur() == '|' || cur() == '}') {
        // "\q{a|bc|}" yields chars {a} and strings {"bc", ""}. Only one-character entries are
        // closed over case.
        if (string.size() == 1) {
          icu::UnicodeSet one(static_cast<UChar32>(string[0]), static_cast<UChar32>(string[0]));
          close_over_case(one);
          value.chars.addAll(one);
        } else {
          value.strings.insert(string);
        }
        string.clear();
        if (cur() == '}') {
          ++pos_;
          return true;
        }
        ++pos_;
        continue;
      }
      char32_t c = 0;
      if (!parse_class_set_character(c)) return false;
      string.push_back(c);
    }
  }

  // A nested class, a class escape, \q{...} or a single character.
  bool parse_operand(ClassValue& value, bool& single, char32_t& character) {
    // `single` is set only for a plain character, because only that may start a range.
    single = false;
    if (cur() == '[') return parse_class(value);
    if (cur() == '\\' && in("dDsSwWpP", peek(1))) {
      ++pos_;
      return parse_class_escape(value);
    }
    if (cur() == '\\' && peek(1) == 'q') {
      if (peek(2) != '{') return fail("invalid escape '\\q'");
      return parse_string_disjunction(value);
    }
    if (!parse_class_set_character(character)) return false;
    single = true;
    icu::UnicodeSet one(static_cast<UChar32>(character), static_cast<UChar32>(character));
    close_over_case(one);
    value.chars = std::move(one);
    return true;
  }

  bool parse_union_item(ClassValue& value, bool& is_range) {
    bool single = false;
    char32_t low = 0;
    if (!parse_operand(value, single, low)) return false;
    is_range = false;
    // A range needs a single character before '-', and "--" is the difference operator, so "[a-z]"
    // is a range but "[a--b]" is not.
    if (!single || cur() != '-' || peek(1) == '-') return true;
    ++pos_;
    if (cur() == '[' || (cur() == '\\' && in("dDsSwWpPq", peek(1))))
      return fail("invalid character class range");
    char32_t high = 0;
    if (!parse_class_set_character(high)) return false;
    // Compares code points, so "[z-a]" fails.
    if (high < low) return fail("range out of order in character class");
    icu::UnicodeSet range(static_cast<UChar32>(low), static_cast<UChar32>(high));
    close_over_case(range);
    value.chars = std::move(range);
    is_range = true;
    return true;
  }

  // The first item decides the form of the class. If "&&" or "--" follows, the whole class is one
  // chain of that operator; otherwise it is a union. "[\w--\d]" is valid, but "[\w--\d&&x]" and
  // "[a&&b c]" fail.
  bool parse_class_contents(ClassValue& result) {
    if (cur() == ']') return true;
    bool is_range = false;
    if (!parse_union_item(result, is_range)) return false;
    for (const std::u32string_view op : {U"&&", U"--"}) {
      if (!looking_at(op)) continue;
      // A range may not be the left operand, as in "[a-c&&b]".
      if (is_range) return fail("invalid set operation in character class");
      const bool intersect = op == U"&&";
      while (looking_at(op)) {
        pos_ += 2;
        // "&&&" is rejected.
        if (intersect && cur() == '&') return fail("invalid set operation in character class");
        ClassValue operand;
        bool single = false;
        char32_t ignored = 0;
        if (!parse_operand(operand, single, ignored)) return false;
        if (intersect) {
          result.chars.retainAll(operand.chars);
          std::erase_if(result.strings,
                        [&](const auto& s) { return !operand.strings.contains(s); });
        } else {
          result.chars.removeAll(operand.chars);
          std::erase_if(result.strings, [&](const auto& s) { return operand.strings.contains(s); });
        }
      }
      if (cur() != ']') return fail("invalid set operation in character class");
      return true;
    }
    // A set operator in the middle of a union, as in "[ab&&c]", is an error.
    while (cur() != ']') {
      if (at_end()) return fail("unterminated character class");
      if (looking_at(U"&&") || looking_at(U"--"))
        return fail("invalid set operation in character class");
      ClassValue item;
      if (!parse_union_item(item, is_range)) return false;
      result.chars.addAll(item.chars);
      result.strings.merge(item.strings);
    }
    return true;
  }

  bool parse_class(ClassValue& value) {
    ++pos_;  // '['
    // "[]" leaves chars empty and is emitted as a class that never matches, while "[^]"
    // complements that to every code point.
    const bool negated = cur() == '^';
    if (negated) ++pos_;
    if (!parse_class_contents(value)) return false;
    if (at_end()) return fail("unterminated character class");
    ++pos_;  // ']'
    if (negated) {
      // Strings cannot be complemented, so a negated class may hold only code points.
      if (!value.strings.empty()) return fail("negated character class may contain strings");
      value.chars.complement();
    }
    return true;
  }

  void emit_set(icu::UnicodeSet chars) {
    // The set is a copy. Surrogates are removed because a UTF-8 subject cannot hold them, and an
    // empty set becomes "(?!)" because PCRE2 has no empty class.
    chars.removeAllStrings();
    chars.remove(0xD800, 0xDFFF);
    if (chars.isEmpty()) {
      out_ += "(?!)";
      return;
    }
    out_ += '[';
    for (std::int32_t i = 0; i < chars.getRangeCount(); ++i) {
      const auto start = static_cast<std::uint32_t>(chars.getRangeStart(i));
      const auto end = static_cast<std::uint32_t>(chars.getRangeEnd(i));
      // Each range is written in hex, for example {a–c, x} becomes "[\x{61}-\x{63}\x{78}]".
      out_ += fmt::format("\\x{{{:x}}}", start);
      if (end != start) out_ += fmt::format("-\\x{{{:x}}}", end);
    }
    out_ += ']';
  }

  void emit_class(const ClassValue& value) {
    if (value.strings.empty()) {
      emit_set(value.chars);
      return;
    }
    // Longest strings first, as ECMAScript tries them.
    std::vector<std::u32string> strings(value.strings.begin(), value.strings.end());
    // stable_sort keeps the set's lexicographic order among strings of equal length.
    std::stable_sort(strings.begin(), strings.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    out_ += "(?:";
    bool first = true;
    for (const auto& string : strings) {
      // Empty strings are left out here and added as a final empty alternative, so they are tried
      // last. Strings {"bc", ""} with chars {a} give "(?:bc|[\x{61}]|)".
      if (string.empty()) continue;
      if (!first) out_ += '|';
      first = false;
      for (const char32_t c : string) emit_literal(c);
    }
    if (!value.chars.isEmpty()) {
      if (!first) out_ += '|';
      first = false;
      emit_set(value.chars);
    }
    if (value.strings.contains(U"")) out_ += '|';
    out_ += ')';
  }

  std::u32string_view source_;
  // Null in the first run, which turns off backreference checks and \k resolution.
  const std::vector<std::string>* known_groups_;
  std::vector<std::string> groups_;  // one per capture group, "" for unnamed ones
  std::vector<Path> paths_;          // where each group is, for shared names
  Path path_;                        // the disjunctions and alternatives around the position
  // Source of unique disjunction ids for path_.
  std::size_t next_disjunction_ = 0;
  std::size_t pos_ = 0;
  // Numbers the helper groups of the rewritten quantifiers.
  std::size_t helpers_ = 0;
  std::string out_;
  std::optional<std::string> error_;
  // Starts from the caller's flag. multiline_ and dot_all_ start false and change only within
  // modifier groups.
  bool ignore_case_;
  bool multiline_ = false;
  bool dot_all_ = false;
};

}  // namespace

// A failure in the first run is returned at once. Otherwise the second run resolves backreferences
// against the first run's groups, and its output is the result.
std::expected<std::string, UrlPatternError> translate_regexp(std::string_view source,
                                                             bool ignore_case) {
  // Both Translators hold views into this buffer, so it must outlive both runs.
  const std::u32string points = to_code_points(source);
  Translator scan(points, ignore_case, nullptr);
  if (auto scanned = scan.run(); !scanned) return scanned;
  Translator translator(points, ignore_case, &scan.groups());
  return translator.run();
}

}  // namespace support::url_pattern
