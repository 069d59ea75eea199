#include "logging/secret_starts.h"

#include <string>

namespace quelmor_desktop::logging {
namespace {

constexpr char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_caseless(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

// "api", an optional "_" or "-", and "key": "api" alone is common in URLs and paths.
bool api_key_at(std::string_view text, std::size_t at) {
  if (!starts_with_caseless(text, at, "api")) return false;
  std::size_t next = at + 3;
  if (next < text.size() && (text[next] == '_' || text[next] == '-')) ++next;
  return next < text.size() && starts_with_caseless(text, next, "key");
}

// Each alternative of SECRET_REGEX holds one of these key words: the credential begins with its
// scheme word, the key/value secret holds its key word, the token begins with "eyJ".
bool key_word_at(std::string_view text, std::size_t at) {
  const auto is = [&](std::string_view word) { return starts_with_caseless(text, at, word); };
  switch (lower(text[at])) {
    case 'a':
      return api_key_at(text, at) || is("authorization");
    case 'b':
      return is("bearer") || is("basic");
    case 'c':
      return is("cookie") || is("credential");
    case 'e':
      return is("eyj");
    case 'p':
      return is("password");
    case 's':
      return is("secret");
    case 't':
      return is("token");
    default:
      return false;
  }
}

bool is_key_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

}  // namespace

bool secret_scan_applies(std::string_view text) {
  // KELVIN SIGN (U+212A) folds onto "k", LONG S (U+017F) onto "s".
  return text.find("\xE2\x84\xAA") == std::string_view::npos &&
         text.find("\xC5\xBF") == std::string_view::npos;
}

std::size_t next_secret_start(std::string_view text, std::size_t from, bool scan_applies) {
  if (from >= text.size()) return std::string::npos;
  if (!scan_applies) return from;
  for (std::size_t at = from; at < text.size(); ++at) {
    if (!key_word_at(text, at)) continue;
    // A key/value secret begins where the run of key letters before its key word begins; backing
    // up over key letters is a lower bound for every other alternative too.
    while (at > from && is_key_letter(text[at - 1])) --at;
    return at;
  }
  return std::string::npos;
}

}  // namespace quelmor_desktop::logging
