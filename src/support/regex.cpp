// Wraps PCRE2 for UTF-8 text. compile() turns on UTF and UCP, tries JIT compilation, and keeps the
// code and its capture count in a Code object that every copy of the Regex shares read-only. Each
// search reuses one match data block per thread, with room for 64 offset pairs, and adds a match
// context only when a match limit is set. The JIT or the interpreted matcher runs depending on
// whether JIT compilation worked. find() is search() with engine failures dropped, captures()
// takes its own match data when a pattern has too many groups, and LazyRegex compiles its pattern
// once, on first use.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "support/regex.h"

#include <pcre2.h>

#include "support/panic.h"

namespace support {

struct Regex::Code {
  pcre2_code* code = nullptr;
  bool jit = false;
  // The number of capture groups, not counting the whole match; filled in once by compile().
  std::uint32_t capture_count = 0;
  ~Code() { pcre2_code_free(code); }
};

namespace {

// Match data large enough for any pattern is kept per thread, so searches allocate nothing.
pcre2_match_data* thread_match_data() {
  struct Holder {
    // Created on a thread's first search and freed when that thread ends; 64 is the number of
    // offset pairs.
    pcre2_match_data* data = pcre2_match_data_create(64, nullptr);
    ~Holder() { pcre2_match_data_free(data); }
  };
  thread_local Holder holder;
  return holder.data;
}

// A match context only when a limit differs from the engine's default.
struct MatchContext {
  pcre2_match_context* context = nullptr;
  explicit MatchContext(MatchLimits limits) {
    // A limit of 0 leaves context null, so the search runs with the engine's default limits.
    if (limits.match_limit == 0) return;
    context = pcre2_match_context_create(nullptr);
    // If creating the context fails, context stays null and the search runs with the default
    // limit.
    if (context) pcre2_set_match_limit(context, limits.match_limit);
  }
  ~MatchContext() { pcre2_match_context_free(context); }
  MatchContext(const MatchContext&) = delete;
  MatchContext& operator=(const MatchContext&) = delete;
};

int run_match(const pcre2_code* code, bool jit, std::string_view text, std::size_t start,
              pcre2_match_data* data, pcre2_match_context* context = nullptr) {
  // Subjects are valid UTF-8 by the callers' contract; skip PCRE2's own pass over them.
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  const std::uint32_t options = PCRE2_NO_UTF_CHECK;
  // jit is false when pcre2_jit_compile did not succeed, and the interpreter runs instead.
  if (jit) return pcre2_jit_match(code, subject, text.size(), start, options, data, context);
  return pcre2_match(code, subject, text.size(), start, options, data, context);
}

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  pcre2_get_error_message(code, buffer, sizeof buffer);
  return reinterpret_cast<const char*>(buffer);
}

}  // namespace

std::expected<Regex, RegexError> Regex::compile(std::string_view pattern, RegexOptions options) {
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.unset_backreference_matches_empty) flags |= PCRE2_MATCH_UNSET_BACKREF;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   flags, &error, &offset, nullptr);
  if (!code) return std::unexpected(RegexError{error_text(error), offset});
  auto holder = std::make_shared<Code>();
  holder->code = code;
  // A JIT failure is not a compile error, because the pattern still runs through pcre2_match.
  holder->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &holder->capture_count);
  return Regex(std::move(holder));
}

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t start) const {
  // value_or turns an engine failure into nullopt, the same result as no match.
  return search(text, start).value_or(std::nullopt);
}

std::expected<std::optional<RegexMatch>, RegexError> Regex::search(std::string_view text,
                                                                   std::size_t start,
                                                                   MatchLimits limits) const {
  pcre2_match_data* data = thread_match_data();
  const MatchContext context(limits);
  const int rc = run_match(code_->code, code_->jit, text, start, data, context.context);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  // Any other negative code, such as a reached match limit, is an error whose offset is the search
  // start.
  if (rc < 0) return std::unexpected(RegexError{error_text(rc), start});
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  // ovector[0] and ovector[1] are the byte offsets of the whole match's start and end.
  return RegexMatch{ovector[0], ovector[1]};
}

std::optional<std::vector<std::optional<RegexMatch>>> Regex::captures(std::string_view text,
                                                                      std::size_t start) const {
  // The shared match data holds 64 pairs; patterns with more groups get their own.
  struct Owned {
    pcre2_match_data* data = nullptr;
    ~Owned() { pcre2_match_data_free(data); }
  } owned;
  pcre2_match_data* data = thread_match_data();
  // 64 pairs hold group 0 plus 63 groups, so a pattern with 64 or more groups needs match data
  // sized from the pattern itself.
  if (code_->capture_count >= pcre2_get_ovector_count(data)) {
    owned.data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
    data = owned.data;
  }
  // Unlike search(), an engine failure and no match both come back as nullopt here.
  if (run_match(code_->code, code_->jit, text, start, data) < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  // One entry for each group, plus the whole match at index 0.
  std::vector<std::optional<RegexMatch>> groups(code_->capture_count + 1);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // Unset groups stay nullopt. For example, when "(a)|(b)" matches "b", group 1 is unset.
    if (ovector[2 * i] != PCRE2_UNSET) groups[i] = RegexMatch{ovector[2 * i], ovector[2 * i + 1]};
  }
  return groups;
}

std::size_t Regex::capture_count() const {
  return code_->capture_count;
}

std::optional<std::size_t> Regex::group_number(std::string_view name) const {
  // The name is copied because PCRE2 needs a zero-terminated string, and a string_view need not be
  // one.
  const std::string terminated(name);
  const int number = pcre2_substring_number_from_name(
      code_->code, reinterpret_cast<PCRE2_SPTR>(terminated.c_str()));
  // Any negative result, such as for a name the pattern lacks, becomes nullopt.
  if (number < 0) return std::nullopt;
  return static_cast<std::size_t>(number);
}

const Regex& LazyRegex::get() const {
  // call_once makes concurrent first callers wait for a single compilation; after that, regex_ is
  // only read.
  std::call_once(once_, [this] {
    auto compiled = Regex::compile(pattern_, options_);
    if (!compiled) panic("invalid built-in pattern: " + compiled.error().message);
    regex_.emplace(std::move(*compiled));
  });
  return *regex_;
}

}  // namespace support
