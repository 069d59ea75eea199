/*
 * Parses the compiled-in desktop configuration JSON into a DesktopConfig with a SAX reader that
 * tracks nesting depth and which field is waiting for its value, so each top-level member is
 * checked as it arrives. parse_desktop_config runs a strict parse and then asks the reader's
 * finish for either the config or the first error recorded. load_desktop_config_from and
 * hosted_url_from turn an error into a fatal stop, and the no-argument forms apply them to the
 * embedded text. Each call parses the text again.
 */
#include "main/desktop_config.h"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "embedded/desktop_json.h"
#include "support/panic.h"

namespace quelmor_desktop {
namespace {

using nlohmann::json;

// Field order must match kFieldKeys and seen_: key() casts an index into kFieldKeys to a Field, so
// reordering one list without the others pairs keys with the wrong fields.
enum class Field { url, name, width, height, min_width, min_height };
constexpr std::array<std::string_view, 6> kFieldKeys = {"url",    "name",     "width",
                                                        "height", "minWidth", "minHeight"};

// Reads the object member by member, so that a repeated key is seen (a DOM parse would keep only
// one of them) and members nobody reads are skipped whatever their type.
class ConfigReader final : public nlohmann::json_sax<json> {
 public:
  // Holds the first failure only, because fail() never overwrites it.
  std::optional<std::string> error;

  bool null() override { return value("null"); }
  bool boolean(bool) override { return value("boolean"); }
  // Integers are widened to double, so every size field accepts any JSON number: both 800 and
  // 800.0 store 800.0.
  bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(v); }
  bool binary(binary_t&) override { return value("binary"); }

  bool string(string_t& text) override {
    // A depth of 0 means the whole document is a scalar, not an object.
    if (depth_ == 0) return fail("invalid type: expected a JSON object");
    // A value is read only when it sits directly in the top object right after a known key;
    // strings in nested containers or under unknown keys are skipped.
    if (depth_ != 1 || !pending_) return true;
    // The exchange clears pending_, so the following value is not also taken for this field.
    const Field field = *std::exchange(pending_, std::nullopt);
    if (field != Field::url && field != Field::name) return type_error(field, "a string");
    (field == Field::url ? config_.url : config_.name) = std::move(text);
    return true;
  }

  bool start_object(std::size_t) override { return open("a map"); }
  bool start_array(std::size_t) override { return open("a sequence"); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    // Keys in nested objects are ignored: in {"extra":{"url":1}} the inner "url" sets nothing.
    if (depth_ != 1) return true;
    for (std::size_t i = 0; i < kFieldKeys.size(); ++i) {
      if (key != kFieldKeys[i]) continue;
      // seen_ is set when the key arrives, so a repeat is caught before its value is even read.
      if (seen_[i]) return fail(fmt::format("duplicate field `{}`", key));
      seen_[i] = true;
      pending_ = static_cast<Field>(i);
      return true;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail(e.what());
  }

  // A recorded error wins over missing fields, which are checked in kFieldKeys order: if both
  // "url" and "width" are absent, the message names `url`.
  std::expected<DesktopConfig, std::string> finish() {
    if (error) return std::unexpected(*error);
    for (std::size_t i = 0; i < kFieldKeys.size(); ++i) {
      if (!seen_[i]) return std::unexpected(fmt::format("missing field `{}`", kFieldKeys[i]));
    }
    return std::move(config_);
  }

 private:
  bool fail(std::string message) {
    if (!error) error = std::move(message);
    // Returning false makes the parser stop at this event.
    return false;
  }
  bool type_error(Field field, std::string_view got) {
    const bool is_text = field == Field::url || field == Field::name;
    // For example, "url": 5 gives "invalid type: a number, expected a string for `url`".
    return fail(fmt::format("invalid type: {}, expected {} for `{}`", got,
                            is_text ? "a string" : "a number",
                            kFieldKeys[static_cast<std::size_t>(field)]));
  }
  // A scalar that is not a string or a number: fine for a skipped member, wrong for a read one.
  bool value(std::string_view got) {
    if (depth_ == 0) return fail("invalid type: expected a JSON object");
    if (depth_ != 1 || !pending_) return true;
    return type_error(*std::exchange(pending_, std::nullopt), got);
  }
  bool number(double v) {
    if (depth_ == 0) return fail("invalid type: expected a JSON object");
    if (depth_ != 1 || !pending_) return true;
    const Field field = *std::exchange(pending_, std::nullopt);
    switch (field) {
      case Field::width:
        config_.width = v;
        return true;
      case Field::height:
        config_.height = v;
        return true;
      case Field::min_width:
        config_.min_width = v;
        return true;
      case Field::min_height:
        config_.min_height = v;
        return true;
      default:
        // url and name reach this branch because they need strings.
        return type_error(field, "a number");
    }
  }
  bool open(std::string_view got) {
    // At the top level only an object is accepted; an array document fails here.
    if (depth_ == 0 && got != "a map") return fail("invalid type: expected a JSON object");
    // A container given for a known field is a type error, e.g. "width": [1] gives "invalid type:
    // a sequence, expected a number for `width`".
    if (depth_ == 1 && pending_) return type_error(*std::exchange(pending_, std::nullopt), got);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  DesktopConfig config_;
  std::array<bool, 6> seen_{};
  std::optional<Field> pending_;
  int depth_ = 0;
};

}  // namespace

std::expected<DesktopConfig, std::string> parse_desktop_config(std::string_view text) {
  ConfigReader reader;
  // Strict: after the object only whitespace may follow.
  json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, true);
  // The result of sax_parse is not used; finish decides from error and seen_, so a syntax error,
  // including trailing text, surfaces as the recorded message.
  return reader.finish();
}

DesktopConfig load_desktop_config_from(std::string_view text) {
  auto config = parse_desktop_config(text);
  if (!config) support::fatal_stop("validated desktop configuration", config.error());
  return std::move(*config);
}

support::Url hosted_url_from(std::string_view text) {
  // The whole config is parsed and validated before the url member is parsed as a URL.
  auto url = support::Url::parse(load_desktop_config_from(text).url);
  if (!url) support::fatal_stop("validated hosted URL", url.error().message);
  return std::move(*url);
}

DesktopConfig load_desktop_config() {
  return load_desktop_config_from(embedded::desktop_json());
}
support::Url hosted_url() {
  return hosted_url_from(embedded::desktop_json());
}

}  // namespace quelmor_desktop
