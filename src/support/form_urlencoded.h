#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

// The application/x-www-form-urlencoded serializer: "a b&c" -> "a+b%26c".
std::string form_urlencoded_serialize(std::span<const std::pair<std::string, std::string>> pairs);

// The application/x-www-form-urlencoded parser; names and values come back as valid UTF-8.
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view input);

}  // namespace support
