#pragma once
// Well-formedness of UTF-8 text, and its lossy repair.

#include <string>
#include <string_view>

namespace support {

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes `bytes` the way the Encoding Standard's UTF-8 decoder does, re-encoded as UTF-8: every
// ill-formed subsequence becomes one U+FFFD and a leading byte order mark is kept. Browsers feed
// URL algorithms scalar values only, so this is how invalid input reaches them.
std::string to_valid_utf8(std::string_view bytes);

// Appends `bytes` to `out`, repaired as by to_valid_utf8.
void append_valid_utf8(std::string& out, std::string_view bytes);

}  // namespace support
