// Fuzz target of message sanitising and the record line. The whole input, as a message of any
// bytes and length:
//   - sanitises to valid UTF-8 of at most MAX_MESSAGE_BYTES, the same text as the plain pipeline
//     (every pass searching from every position, over the whole repaired message) gives;
//   - builds a record whose line is one line of valid UTF-8 JSON with the eleven keys, holding
//     that message and, as "context", the second field when it is JSON.
// Then the secret property. The first byte picks a secret's shape, the second its key; the rest is
// cut at its first NUL byte into text before and after it. The secret holds a canary that the
// text around it does not, and it stands between " ; " separators: no match of any pattern
// reaches across one, so the text around it cannot take part of the secret into a match of its
// own. Shapes with a quotation mark stand at the very start instead (text before could open a
// quoted value that ends at their quote), and the text before drops its quotation marks and
// apostrophes. The message stays below the first cut. The canary must never reach the record.

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_input.h"
#include "logging/log_record.h"
#include "logging/sanitize.h"
#include "support/utf8.h"

namespace {

using fuzz::require;
namespace logging = quelmor_desktop::logging;

constexpr std::string_view kCanary = "QzvXk7Rw";
constexpr std::string_view kSeparator = " ; ";

constexpr std::array<std::string_view, 12> kKeys = {
    "token",   "access_token", "password", "secret",        "client_secret", "credential",
    "api_key", "apikey",       "Api-Key",  "authorization", "cookie",        "X-Session-Token"};
constexpr std::array<std::string_view, 4> kSeparators = {"=", ":", " = ", ":\t"};
constexpr std::array<std::string_view, 4> kUrlSchemes = {"https", "WSS", "ftp", "git+ssh"};

std::string plain_sanitize(std::string_view message) {
  std::string text = logging::truncate_message(support::to_valid_utf8(message));
  const support::Regex& url = logging::URL_REGEX.get();
  std::string scrubbed;
  std::size_t copied = 0;
  while (const auto match = url.find(text, copied)) {
    scrubbed.append(text, copied, match->begin - copied);
    scrubbed +=
        logging::scrub_url(std::string_view(text).substr(match->begin, match->end - match->begin));
    copied = match->end;
  }
  scrubbed.append(text, copied);
  text = logging::replace_with_redacted(logging::AUTH_HEADER_REGEX, std::move(scrubbed));
  text = logging::replace_with_redacted(logging::SECRET_REGEX, std::move(text));
  return logging::truncate_message(std::move(text));
}

void check_message(std::string_view message, std::string_view context_text) {
  const std::string sanitized = logging::sanitize_message(message);
  require(support::is_valid_utf8(sanitized), "the message is valid UTF-8");
  require(sanitized.size() <= logging::MAX_MESSAGE_BYTES, "the message is within the limit");
  require(sanitized == plain_sanitize(message), "the message is what the plain pipeline gives");

  nlohmann::json context = nlohmann::json::parse(context_text, nullptr, false);
  const bool has_context = !context.is_discarded();
  if (!has_context) context = nullptr;
  const nlohmann::json expected_context = context;
  const auto record = logging::build_log_record(logging::RecordLevel::info, "fuzz_event", message,
                                                std::move(context));
  std::string line;
  logging::append_log_record_json(line, record);
  require(line.find('\n') == std::string::npos, "the record is one line");
  const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
  require(parsed.is_object() && parsed.size() == 11, "the line is a JSON object of eleven keys");
  require(parsed.value("message", std::string("-")) == sanitized, "the line holds the message");
  require(parsed.value("msg", std::string()) == "fuzz_event", "the line holds the event");
  require(parsed["context"] == expected_context, "the line holds the context");
}

// `text` repaired and with at most `budget` bytes, cut at a character boundary.
std::string bounded(std::string_view text, std::size_t budget) {
  std::string out = support::to_valid_utf8(text);
  if (out.size() <= budget) return out;
  std::size_t cut = budget;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  return out;
}

// The secret of shape `shape` around the canary, and whether it holds a quotation mark.
std::pair<std::string, bool> secret(int shape, int key_choice) {
  const std::string key(kKeys[static_cast<std::size_t>(key_choice) % kKeys.size()]);
  const std::string separator(kSeparators[static_cast<std::size_t>(key_choice / 16) % 4]);
  const std::string canary(kCanary);
  switch (shape) {
    case 0:
      return {key + separator + canary, false};
    case 1:
      return {(key_choice % 2 ? "Bearer " : "basic ") + canary + "==", false};
    case 2:
      return {"eyJ" + canary + ".eyJzdWIiOiIxIn0." + canary + "-_x", false};
    case 3: {
      const std::string scheme(
          kUrlSchemes[static_cast<std::size_t>(key_choice) % kUrlSchemes.size()]);
      // Plain; with apostrophes where URLs keep them unescaped, the last closing a quotation;
      // with every solidus escaped, as JSON text may write it.
      switch (key_choice / 4 % 3) {
        case 0:
          return {scheme + "://user:" + canary + "@Example.com:443/a/b?q=" + canary + "#" + canary,
                  false};
        case 1:
          return {scheme + "://us'er:" + canary + "'@Example.com:443/O'Brien?q='" + canary + "#'" +
                      canary + "'",
                  false};
        default:
          return {scheme + ":\\/\\/user:" + canary + "@Example.com:443\\/a\\/b?q=" + canary + "#" +
                      canary,
                  false};
      }
    }
    case 4:
      return {"Authorization: Bearer " + canary, false};
    case 5:
      return {"authorization: Digest " + canary, false};
    case 6:
      return {"Set-Cookie: " + canary + "; Path=/", false};
    case 7:
      return {key + separator + "\"" + canary + " " + canary + "\"", true};
    case 8:
      return {key + separator + "'" + canary + ", " + canary + "'", true};
    default:
      return {"{\"" + key + "\": \"" + canary + "\"}", true};
  }
}

void check_secret(int shape, int key_choice, std::string_view before, std::string_view after) {
  if (before.find(kCanary) != std::string_view::npos ||
      after.find(kCanary) != std::string_view::npos) {
    return;
  }
  const auto [form, quoted] = secret(shape, key_choice);
  // Below the first cut, so nothing of the secret is cut off before the patterns run.
  std::size_t budget = logging::MAX_MESSAGE_BYTES - logging::TRUNCATED_MARKER.size() - form.size() -
                       2 * kSeparator.size();
  std::string head;
  if (!quoted) {
    head = bounded(before, budget / 2);
    for (char& c : head) {
      if (c == '"' || c == '\'') c = '_';
    }
    budget -= head.size();
  }
  const std::string tail = bounded(after, budget);
  const std::string message =
      quoted ? form + std::string(kSeparator) + tail
             : head + std::string(kSeparator) + form + std::string(kSeparator) + tail;
  const std::string sanitized = logging::sanitize_message(message);
  if (sanitized.find(kCanary) != std::string::npos) {
    std::fprintf(stderr, "secret kept: [%s] -> [%s]\n", message.c_str(), sanitized.c_str());
  }
  require(sanitized.find(kCanary) == std::string::npos, "no secret reaches the record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text_of(data, size);
  const auto parts = fuzz::fields(input);
  check_message(input, parts.size() > 1 ? parts[1] : "");
  if (size < 2) return 0;
  const std::string_view rest = input.substr(2);
  const std::size_t nul = rest.find('\0');
  check_secret(data[0] % 10, data[1], rest.substr(0, nul),
               nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1));
  return 0;
}
