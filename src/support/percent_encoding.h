#pragma once

#include <string>
#include <string_view>

namespace support {

// The percent-encode sets of the URL Standard. fragment and query extend c0_control, special_query
// and path extend query, and each set from path on extends the one before it.
enum class PercentEncodeSet : unsigned char {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form_urlencoded,
};

// Whether `byte` is encoded under `set`. Bytes of multi-byte UTF-8 sequences always are, which is
// what makes encoding UTF-8 byte by byte equal to encoding it code point by code point.
bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

// UTF-8 percent-encodes `utf8` under `set` onto the end of `out`. With `space_as_plus`, U+0020
// becomes "+" (application/x-www-form-urlencoded). `utf8` is taken as is: callers that accept
// untrusted bytes repair them first (see utf8.h).
void percent_encode_append(std::string& out, std::string_view utf8, PercentEncodeSet set,
                           bool space_as_plus = false);

// UTF-8 percent-encodes `input` under `set`; invalid UTF-8 is first replaced by U+FFFD.
std::string utf8_percent_encode(std::string_view input, PercentEncodeSet set,
                                bool space_as_plus = false);

// Percent-decodes `input` to bytes; a "%" not followed by two hex digits stays as it is. The result
// need not be UTF-8.
std::string percent_decode(std::string_view input);

}  // namespace support
