/*
 * Builds at compile time a table that holds, for each byte, one bit for each percent-encode set
 * that encodes it, and answers membership, encoding and decoding from that table. Encoding copies
 * each run of bytes that stay as they are in a single append, and writes every encoded byte as '%'
 * plus two upper-case hex digits. utf8_percent_encode repairs invalid UTF-8 first. Decoding turns
 * each '%' followed by two hex digits, in either case, back into one byte.
 */
#include "support/percent_encoding.h"

#include <array>
#include <cstdint>

#include "support/utf8.h"

namespace support {
namespace {

// The enumerator's value is the bit position, so each of the eight sets has its own bit in a
// uint8_t.
constexpr std::uint8_t bit(PercentEncodeSet set) {
  return static_cast<std::uint8_t>(1U << static_cast<unsigned>(set));
}

// One bit per set for every byte, so that a lookup is one load and one mask.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  const auto add = [&table](std::string_view bytes, std::uint8_t sets) {
    for (const char c : bytes) table[static_cast<unsigned char>(c)] |= sets;
  };
  // Each from_* mask holds its own set and every set that extends it, so adding a byte to a set
  // also adds it to all larger ones. For example '#' gets from_query: it is encoded under query,
  // special_query, path, userinfo, component and form_urlencoded, but not under fragment or
  // c0_control.
  const std::uint8_t from_form = bit(PercentEncodeSet::form_urlencoded);
  const std::uint8_t from_component = from_form | bit(PercentEncodeSet::component);
  const std::uint8_t from_userinfo = from_component | bit(PercentEncodeSet::userinfo);
  const std::uint8_t from_path = from_userinfo | bit(PercentEncodeSet::path);
  const std::uint8_t from_query =
      from_path | bit(PercentEncodeSet::query) | bit(PercentEncodeSet::special_query);
  const std::uint8_t fragment = bit(PercentEncodeSet::fragment);
  for (unsigned c = 0; c < 256; ++c) {
    // Bytes below 0x20, 0x7F and every byte from 0x80 on fall into all eight sets.
    if (c < 0x20 || c > 0x7E) table[c] = from_query | fragment | bit(PercentEncodeSet::c0_control);
  }
  add(" \"<>", from_query | fragment);
  add("#", from_query);
  // The apostrophe belongs only to special_query and form_urlencoded, not to query or path.
  add("'", bit(PercentEncodeSet::special_query) | from_form);
  add("?^{}", from_path);
  add("`", from_path | fragment);
  add("/:;=@[\\]|", from_userinfo);
  add("$%&+,", from_component);
  add("!()~", from_form);
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = make_table();
constexpr char kHex[] = "0123456789ABCDEF";

// Returns the digit's value 0..15, or -1 for any other character, which percent_decode reads as
// "not an escape".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) {
  return (kTable[byte] & bit(set)) != 0;
}

void percent_encode_append(std::string& out, std::string_view utf8, PercentEncodeSet set,
                           bool space_as_plus) {
  const std::uint8_t mask = bit(set);
  std::size_t run = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // A byte outside the set just extends the current run; run marks where the unwritten run
    // starts.
    if ((kTable[byte] & mask) == 0) continue;
    // Flushes the run before the encoded byte. For example, "a b" under path appends "a", then
    // "%20", then "b" at the end.
    out.append(utf8.data() + run, i - run);
    run = i + 1;
    if (space_as_plus && byte == ' ') {
      out.push_back('+');
      continue;
    }
    // The high nibble comes first, then the low one, so byte 0xE9 becomes "%E9".
    const char escaped[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    out.append(escaped, 3);
  }
  // Writes the tail run. When no byte needs encoding, this is the whole input in one append.
  out.append(utf8.data() + run, utf8.size() - run);
}

std::string utf8_percent_encode(std::string_view input, PercentEncodeSet set, bool space_as_plus) {
  std::string out;
  if (is_valid_utf8(input)) {
    percent_encode_append(out, input, set, space_as_plus);
  } else {
    percent_encode_append(out, to_valid_utf8(input), set, space_as_plus);
  }
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // i + 2 < size means both hex digits lie inside the input, so a "%4" at the end is copied as
    // it is.
    if (input[i] == '%' && i + 2 < input.size()) {
      const int high = hex_value(input[i + 1]);
      const int low = hex_value(input[i + 2]);
      if (high >= 0 && low >= 0) {
        // For example "%41" gives high 4 and low 1, so byte 65, and i skips past the two digits.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(input[i]);
  }
  return out;
}

}  // namespace support
