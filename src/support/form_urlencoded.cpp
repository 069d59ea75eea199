/*
 * Joins name/value pairs with '&' and '=' after percent-encoding each side, and splits such text
 * back into decoded pairs. Serializing first turns ill-formed UTF-8 into valid UTF-8; parsing
 * makes its decoded output valid UTF-8.
 */
#include "support/form_urlencoded.h"

#include <algorithm>

#include "support/percent_encoding.h"
#include "support/utf8.h"

namespace support {
namespace {

void append_encoded(std::string& out, std::string_view text) {
  // Valid text is encoded as it stands; only ill-formed text is converted first.
  if (is_valid_utf8(text)) {
    percent_encode_append(out, text, PercentEncodeSet::form_urlencoded, true);
  } else {
    percent_encode_append(out, to_valid_utf8(text), PercentEncodeSet::form_urlencoded, true);
  }
}

std::string decode(std::string_view bytes) {
  std::string plus_as_space(bytes);
  // '+' becomes a space before percent-decoding, so an escaped plus survives: "a+%2B" decodes to
  // "a +".
  std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
  return to_valid_utf8(percent_decode(plus_as_space));
}

}  // namespace

std::string form_urlencoded_serialize(std::span<const std::pair<std::string, std::string>> pairs) {
  std::string out;
  bool first = true;
  for (const auto& [name, value] : pairs) {
    // A separator goes before every pair but the first; an empty span gives "".
    if (!first) out.push_back('&');
    first = false;
    append_encoded(out, name);
    out.push_back('=');
    append_encoded(out, value);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (;;) {
    const auto amp = input.find('&');
    const std::string_view sequence = input.substr(0, amp);
    // Empty sequences, as in "a=1&&b=2" or after a trailing '&', are skipped; "a" without '='
    // gives ("a", "").
    if (!sequence.empty()) {
      // Only the first '=' splits, so "a=b=c" gives ("a", "b=c").
      const auto equals = sequence.find('=');
      const std::string_view name = sequence.substr(0, equals);
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view{} : sequence.substr(equals + 1);
      pairs.emplace_back(decode(name), decode(value));
    }
    if (amp == std::string_view::npos) break;
    input.remove_prefix(amp + 1);
  }
  return pairs;
}

}  // namespace support
