#pragma once
// A text constant made of other text constants at compile time, so that a text which stands
// inside a longer one (a marker in a script) is written once.

#include <array>
#include <cstddef>
#include <string_view>

namespace support {
namespace detail {

template <const std::string_view&... Parts>
inline constexpr auto joined_storage = [] {
  std::array<char, (Parts.size() + ... + 0)> text{};
  std::size_t at = 0;
  for (const std::string_view part : {Parts...}) {
    for (const char c : part) text[at++] = c;
  }
  return text;
}();

}  // namespace detail

// The parts one after another. Each part is a namespace-scope constant, whose address a template
// argument can name.
template <const std::string_view&... Parts>
inline constexpr std::string_view joined_text{detail::joined_storage<Parts...>.data(),
                                              detail::joined_storage<Parts...>.size()};

}  // namespace support
