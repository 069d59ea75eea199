/*
 * Reads the JSON release description from the update endpoint into an updater Release for one
 * target. read_release_description parses without exceptions and checks the version and the
 * optional "released" and "notes" fields. It then walks "downloads" to find exactly one entry
 * whose target matches. That entry's url must be http or https and its minisig must be text. Every
 * refusal goes through refuse, so each message begins "the release description".
 */
#include "platform_linux/release_description.h"

#include <fmt/format.h>

#include <cctype>

#include "support/url.h"

namespace framework::platform_linux {
namespace {

using nlohmann::json;

// Prefixes the message, so callers read for example "the release description is not JSON"; the
// error kind is always plugin.
std::unexpected<Error> refuse(std::string message) {
  return fail(ErrorKind::plugin, "the release description " + message);
}

// RFC 3339 date-time: 2026-12-15T20:00:00Z, with optional fraction and a numeric offset.
bool is_rfc3339(std::string_view text) {
  // True only when `count` characters from `at` exist and all are ASCII digits; the bound check
  // keeps a short text from being read past its end.
  const auto digits = [&](std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
  };
  // True when position `at` exists and holds one of the characters in `any`, so is(10, "Tt ")
  // accepts 'T', 't' or a space there.
  const auto is = [&](std::size_t at, std::string_view any) {
    return at < text.size() && any.find(text[at]) != std::string_view::npos;
  };
  if (!digits(0, 4) || !is(4, "-") || !digits(5, 2) || !is(7, "-") || !digits(8, 2) ||
      !is(10, "Tt ") || !digits(11, 2) || !is(13, ":") || !digits(14, 2) || !is(16, ":") ||
      !digits(17, 2)) {
    return false;
  }
  // After the 19 fixed characters comes an optional fraction of at least one digit, then Z or an
  // offset: in "2026-12-15T20:00:00.5+01:00" the fraction ends at 21 and the offset ends at 27,
  // the text's length.
  std::size_t at = 19;
  if (is(at, ".")) {
    const std::size_t start = ++at;
    while (digits(at, 1)) ++at;
    if (at == start) return false;
  }
  if (is(at, "Zz")) return at + 1 == text.size();
  return is(at, "+-") && digits(at + 1, 2) && is(at + 3, ":") && digits(at + 4, 2) &&
         at + 6 == text.size();
}

// Gives the string under `key`, or refuses when it is missing or not a string; `where` places it
// in the message, such as " in a download", and is empty at top level.
Result<std::string> text_field(const json& object, std::string_view key, std::string_view where) {
  const auto found = object.find(key);
  if (found == object.end()) return refuse(fmt::format("has no \"{}\"{}", key, where));
  if (!found->is_string()) return refuse(fmt::format("has a \"{}\"{} that is no text", key, where));
  return found->get<std::string>();
}

}  // namespace

Result<plugins::updater::Release> read_release_description(std::string_view text,
                                                           std::string_view target) {
  // With exceptions off, bad JSON yields a discarded value instead of throwing, which the next
  // line checks.
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return refuse("is not JSON");
  if (!document.is_object()) return refuse("is not a JSON object");

  auto version_text = TRY(text_field(document, "version", ""));
  auto version = support::parse_version(version_text);
  if (!version) {
    return refuse(fmt::format("names the version \"{}\", which is not a semantic version: {}",
                              version_text, version.error().message));
  }
  // "released" is only validated, not kept in the Release; leaving it out is accepted.
  if (const auto released = document.find("released"); released != document.end()) {
    if (!released->is_string() || !is_rfc3339(released->get<std::string>())) {
      return refuse("has a \"released\" time that is not an RFC 3339 date-time");
    }
  }
  if (const auto notes = document.find("notes"); notes != document.end() && !notes->is_string()) {
    return refuse("has \"notes\" that are no text");
  }

  const auto downloads = document.find("downloads");
  if (downloads == document.end() || !downloads->is_array()) {
    return refuse("has no \"downloads\" array");
  }
  const json* chosen = nullptr;
  // The loop does not stop at a match, so every entry must be an object with a text target, and a
  // second download for the same target anywhere refuses the whole description.
  for (const json& entry : *downloads) {
    if (!entry.is_object()) return refuse("has a download that is not an object");
    auto entry_target = TRY(text_field(entry, "target", " in a download"));
    if (entry_target != target) continue;
    if (chosen != nullptr) return refuse(fmt::format("has two downloads for {}", target));
    chosen = &entry;
  }
  if (chosen == nullptr) {
    return refuse(fmt::format("of {} has no download for {}", version_text, target));
  }
  // url and minisig are required only of the chosen download; other entries may lack them.
  auto url_text = TRY(text_field(*chosen, "url", fmt::format(" in the download for {}", target)));
  const auto url = support::Url::parse(url_text);
  // A URL that parses but has another scheme, such as file:, is refused like one that does not
  // parse.
  if (!url || (url->protocol() != "http:" && url->protocol() != "https:")) {
    return refuse(
        fmt::format("has the download address \"{}\", which is not an http(s) URL", url_text));
  }
  auto minisig =
      TRY(text_field(*chosen, "minisig", fmt::format(" in the download for {}", target)));

  plugins::updater::Release release;
  release.version = std::move(*version);
  release.download_url = url->href();
  release.signature = std::move(minisig);
  // raw keeps the whole parsed document, including the keys this reader ignores.
  release.raw = document;
  return release;
}

}  // namespace framework::platform_linux
