#pragma once
// Semantic Versioning 2.0.0: parse, format and precedence.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace support {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, in order
  std::vector<std::string> build;        // metadata: plays no part in precedence

  friend bool operator==(const Version&, const Version&) = default;
};

struct VersionError {
  std::string message;
};

std::expected<Version, VersionError> parse_version(std::string_view text);
std::string format_version(const Version& version);

// Precedence as SemVer defines it: build metadata is ignored, so two versions that differ only in
// it compare equivalent although they are not ==.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

}  // namespace support
