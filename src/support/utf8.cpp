#include "support/utf8.h"

#include <algorithm>
#include <cstddef>

namespace support {
namespace {

struct Shape {
  std::size_t length;  // 0: not a lead byte
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
};

// The well-formed byte sequences of Unicode's table 3-7, by lead byte.
Shape shape_of(unsigned char lead) {
  if (lead < 0x80) return {1};
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0};
}

// How many bytes at the start of `s` form one well-formed character (`valid`), or else how many
// form the maximal ill-formed subsequence to replace (at least 1).
std::size_t scan(std::string_view s, bool& valid) {
  const Shape shape = shape_of(static_cast<unsigned char>(s[0]));
  valid = false;
  if (shape.length == 0) return 1;
  std::size_t n = 1;
  for (; n < shape.length; ++n) {
    if (n >= s.size()) return n;
    const auto b = static_cast<unsigned char>(s[n]);
    const unsigned char low = n == 1 ? shape.second_low : 0x80;
    const unsigned char high = n == 1 ? shape.second_high : 0xBF;
    if (b < low || b > high) return n;
  }
  valid = true;
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // ASCII runs are the common case.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    bool valid;
    i += scan(text.substr(i), valid);
    if (!valid) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool valid;
    const std::size_t n = scan(text.substr(i), valid);
    if (valid) {
      out.append(text, i, n);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += n;
  }
  return out;
}

}  // namespace support
