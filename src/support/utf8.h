#pragma once
// Well-formedness of UTF-8 text, and its lossy repair.

#include <string>
#include <string_view>

namespace support {

bool is_valid_utf8(std::string_view text);

// `text` with each maximal ill-formed subsequence replaced by U+FFFD (the Unicode Standard's
// recommended practice, which the WHATWG decoder follows).
std::string to_valid_utf8(std::string_view text);

}  // namespace support
