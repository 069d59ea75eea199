/*
 * Parses a version by cutting off build metadata at the first '+', then the pre-release at the
 * first '-' of what is left, then reading three dot-separated decimal numbers. Helpers check
 * numbers for digits only, leading zeros and 64-bit overflow, and check identifiers for the
 * characters 0-9, A-Z, a-z and '-'. format_version writes the parts back with '.', '-' and '+'.
 * compare_precedence orders by the three numbers and then by pre-release identifiers, ignoring
 * build.
 */
#include "support/semver.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace support {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::expected<std::uint64_t, VersionError> parse_number(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return std::unexpected(VersionError{fmt::format("invalid {} number", what)});
  // Only "0" itself may start with 0, so "01" is refused.
  if (s.size() > 1 && s[0] == '0') {
    return std::unexpected(VersionError{fmt::format("leading zero in {} number", what)});
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars reports a value above 2^64 - 1, such as 18446744073709551616, as out of range.
  if (ec != std::errc{} || end != s.data() + s.size()) {
    return std::unexpected(VersionError{fmt::format("{} number is too large", what)});
  }
  return value;
}

std::expected<std::vector<std::string>, VersionError> parse_identifiers(std::string_view s,
                                                                        bool pre_release) {
  std::vector<std::string> out;
  for (;;) {
    const auto dot = s.find('.');
    // With no dot left, substr(0, npos) takes the whole remainder as the last identifier.
    const std::string_view id = s.substr(0, dot);
    // An empty identifier fails here, as from "rc..1" or from a trailing dot.
    if (!is_identifier(id)) {
      return std::unexpected(VersionError{
          fmt::format("empty or invalid {} identifier", pre_release ? "pre-release" : "build")});
    }
    // Only numeric pre-release identifiers may not start with 0; build identifiers such as "001"
    // pass.
    if (pre_release && is_digits(id) && id.size() > 1 && id[0] == '0') {
      return std::unexpected(VersionError{"leading zero in numeric pre-release identifier"});
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // Numeric identifiers have no leading zeros, so length decides first, without overflow.
    if (auto by_length = a.size() <=> b.size(); by_length != 0) return by_length;
    // Equal lengths compare digit by digit; "10" > "9" is already decided by length.
    return a.compare(b) <=> 0;
  }
  // Numeric identifiers rank below alphanumeric ones, so "1" < "alpha".
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  // Plain ASCII byte order, so "Beta" < "alpha" because upper case comes first.
  return a.compare(b) <=> 0;
}

}  // namespace

std::expected<Version, VersionError> parse_version(std::string_view text) {
  Version v;
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    // Build metadata is cut first, so a '-' inside it is not taken for the start of a pre-release.
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::unexpected(build.error());
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(text.substr(dash + 1), true);
    if (!pre) return std::unexpected(pre.error());
    v.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::string_view names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const auto dot = i < 2 ? text.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) {
      return std::unexpected(VersionError{"expected major.minor.patch"});
    }
    auto number = parse_number(text.substr(0, dot), names[i]);
    if (!number) return std::unexpected(number.error());
    *parts[i] = *number;
    if (i < 2) text.remove_prefix(dot + 1);
  }
  return v;
}

std::string format_version(const Version& v) {
  std::string out = fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
  if (!v.pre_release.empty()) out += fmt::format("-{}", fmt::join(v.pre_release, "."));
  if (!v.build.empty()) out += fmt::format("+{}", fmt::join(v.build, "."));
  return out;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      c != 0) {
    return c;
  }
  // A pre-release ranks below the release it precedes.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // Both empty compare equal. Otherwise the side without a pre-release is the release and ranks
    // higher, so 1.0.0 > 1.0.0-rc.
    return b.pre_release.size() == a.pre_release.size() ? std::strong_ordering::equal
           : a.pre_release.empty()                      ? std::strong_ordering::greater
                                                        : std::strong_ordering::less;
  }
  const auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // When all shared identifiers are equal, the longer list ranks higher, so 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace support
