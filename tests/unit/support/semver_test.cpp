/*
 * Tests the semantic version parser, its formatter and the precedence comparison. Parsing and then
 * formatting must reproduce each accepted text exactly. Pre-release and build identifiers are kept
 * as dot-separated strings, and compare_precedence ignores build metadata while equality does not.
 */
#include "support/semver.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(Semver, ParsesAndFormatsRoundTrip) {
  for (std::string_view text : {"0.1.4", "1.2.3-alpha.1", "1.0.0+build.5", "2.0.0-rc.1+sha.0abc",
                                "1.0.0-x-y-z.--", "18446744073709551615.0.0"}) {
    auto v = parse_version(text);
    ASSERT_TRUE(v) << text << ": " << v.error().message;
    EXPECT_EQ(format_version(*v), text);
  }
  auto v = parse_version("1.2.3-beta.11+exp.007");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"beta", "11"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"exp", "007"}));  // build may keep leading zeros
}

TEST(Semver, RejectsMalformedText) {
  // Rejects missing or extra numbers, leading zeros in numbers and in numeric pre-release
  // identifiers, empty identifiers, an underscore, surrounding spaces, a sign, a second '+', and a
  // major number beyond 64 bits.
  for (std::string_view text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3",
                                "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", " 1.2.3",
                                "1.2.3 ", "18446744073709551616.0.0", "-1.2.3", "1.2.3+a+b"}) {
    EXPECT_FALSE(parse_version(text)) << text;
  }
}

TEST(Semver, PrecedenceFollowsTheStandardsChain) {
  // The ordering example of SemVer 2.0.0, each strictly below the next.
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                         "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                         "1.1.0",       "2.0.0",         "10.0.0"};
  // Compares every neighbouring pair in both directions: less going forward, greater going back.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    auto a = parse_version(chain[i]).value();
    auto b = parse_version(chain[i + 1]).value();
    EXPECT_EQ(compare_precedence(a, b), std::strong_ordering::less)
        << chain[i] << " < " << chain[i + 1];
    EXPECT_EQ(compare_precedence(b, a), std::strong_ordering::greater);
  }
  auto with_build = parse_version("1.0.0+abc").value();
  auto plain = parse_version("1.0.0").value();
  EXPECT_EQ(compare_precedence(with_build, plain), std::strong_ordering::equal);
  // Equal precedence does not mean equal values, because operator== still sees the build part.
  EXPECT_NE(with_build, plain);
}

}  // namespace
}  // namespace support
