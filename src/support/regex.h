#pragma once
// A compiled PCRE2 pattern over UTF-8 text (UTF and UCP on). Compiled once, then shared read-only
// between threads: each search uses match data of its own thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

struct RegexError {
  std::string message;
  // Where in the pattern compilation stopped; for a failed search, where the search started.
  std::size_t offset = 0;
};

struct RegexMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Limits of one search; 0 keeps the engine's default. Lowering them forces the engine's failure,
// which callers that must not read a failed search as "no match" test with.
struct MatchLimits {
  std::uint32_t match_limit = 0;
};

struct RegexOptions {
  bool caseless = false;
  // A backreference to a group that has not matched matches the empty string, as in ECMAScript,
  // instead of failing.
  bool unset_backreference_matches_empty = false;
};

class Regex {
 public:
  static std::expected<Regex, RegexError> compile(std::string_view pattern,
                                                  RegexOptions options = {});

  // The leftmost match starting at or after `start`, or none. `text` must be valid UTF-8. A
  // search that the engine gives up on (match limit, JIT stack, memory) also comes back as none.
  std::optional<RegexMatch> find(std::string_view text, std::size_t start = 0) const;

  // The same, except that a search the engine gives up on is an error, not "no match".
  std::expected<std::optional<RegexMatch>, RegexError> search(std::string_view text,
                                                              std::size_t start = 0,
                                                              MatchLimits limits = {}) const;

  // The same match with the span of every capture group: [0] is the whole match, and a group that
  // took no part in it is nullopt.
  std::optional<std::vector<std::optional<RegexMatch>>> captures(std::string_view text,
                                                                 std::size_t start = 0) const;

  std::size_t capture_count() const;
  // The number of the capture group of that name, for indexing captures().
  std::optional<std::size_t> group_number(std::string_view name) const;

 private:
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

// A pattern compiled by its first user; later users share it read-only. Constant-initialised, so
// it can be a global without start-up cost or initialisation-order trouble.
class LazyRegex {
 public:
  constexpr LazyRegex(std::string_view pattern, RegexOptions options = {})
      : pattern_(pattern), options_(options) {}

  // The pattern must be valid: it is a fixed text of the program, so a failure is a bug.
  const Regex& get() const;

 private:
  std::string_view pattern_;
  RegexOptions options_;
  mutable std::once_flag once_;
  mutable std::optional<Regex> regex_;
};

}  // namespace support
